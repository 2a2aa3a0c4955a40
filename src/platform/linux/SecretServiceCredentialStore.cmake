# The keyring on the Secret Service (libsecret), part of platform_linux.
target_sources(platform_linux PRIVATE
  ${PARLOVO_SOURCE_ROOT}/platform/linux/SecretServiceCredentialStore.cpp)
