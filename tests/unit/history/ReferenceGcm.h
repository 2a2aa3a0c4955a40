/*
 * Seals text into the history file's byte layout, opens such bytes again, and XORs text with a
 * repeating key. Sealing and opening mirror each other: both choose the cipher, then the nonce
 * length, then supply key and nonce, and handle the tag last. The functions keep no state between
 * calls, and only opening reports failure, as an empty optional.
 */
#pragma once
// AES-256-GCM written directly against OpenSSL, independent of the code under test, so the
// tests check the file format itself: nonce(12) ‖ ciphertext ‖ tag(16), no additional data.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlovo::test {

using Bytes = std::vector<std::uint8_t>;

// The key must hold 32 bytes and the nonce 12, since OpenSSL gets them as bare pointers. A 5-byte
// text gives 12 + 5 + 16 = 33 bytes.
inline Bytes referenceSeal(const std::string& plaintext, const Bytes& key, const Bytes& nonce) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes out(nonce);
    out.resize(12 + plaintext.size() + 16);
    int len = 0;
    // The cipher is chosen first without a key, so that the nonce length can be set before key and
    // nonce are handed over.
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data());
    EVP_EncryptUpdate(ctx.get(), out.data() + 12, &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                      static_cast<int>(plaintext.size()));
    // GCM has no padding, so this adds no bytes, but it completes the tag and has to come before
    // the tag is read.
    EVP_EncryptFinal_ex(ctx.get(), out.data() + 12 + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + plaintext.size());
    return out;
}

inline std::optional<std::string> referenceOpen(const Bytes& sealed, const Bytes& key) {
    // 28 is nonce plus tag, so a sealed empty text is just long enough. A missing file or key,
    // read as empty bytes, ends here too.
    if (sealed.size() < 28 || key.size() != 32) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const std::size_t n = sealed.size() - 28;
    std::string out(n + 1, '\0');
    Bytes tag(sealed.end() - 16, sealed.end());
    int len = 0, fin = 0;
    EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), sealed.data());
    EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, sealed.data() + 12,
                      static_cast<int>(n));
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    // The tag set above is compared here. A wrong key or one changed byte fails the check, and the
    // text decrypted so far is dropped.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &fin) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(len + fin));
    return out;
}

// Applying it twice with the same key restores the text. The key repeats, so with 2 key bytes the
// third text byte uses the first again; it must not be empty when there is text.
inline Bytes referenceXor(const std::string& plaintext, const Bytes& key) {
    Bytes out(plaintext.begin(), plaintext.end());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= key[i % key.size()];
    return out;
}

}  // namespace parlovo::test
