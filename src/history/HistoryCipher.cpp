/*
 * Seals and opens byte buffers with OpenSSL's EVP interface and undoes the older XOR form.
 * aesEncrypt draws a nonce from randomBytes and writes nonce, ciphertext and tag into one buffer;
 * aesDecrypt cuts the same layout apart by the shared size constants, so the two must change
 * together. The functions share no state, and they report failure as nullopt without giving a
 * reason.
 */
#include "history/HistoryCipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace parlovo::history_cipher {

namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

}  // namespace

std::optional<Bytes> randomBytes(std::size_t count) {
    Bytes out(count);
    // OpenSSL takes the length as an int, hence the upper bound. A count of 0 skips the generator
    // and gives an empty buffer.
    if (count > INT_MAX || (count && RAND_bytes(out.data(), static_cast<int>(count)) != 1)) return std::nullopt;
    return out;
}

std::optional<Bytes> aesEncrypt(const Bytes& plaintext, const Bytes& key) {
    // Leaving room for nonce and tag keeps the sealed size within INT_MAX too, the limit
    // aesDecrypt puts on its input.
    if (key.size() != kKeyBytes || plaintext.size() > INT_MAX - kNonceBytes - kTagBytes) return std::nullopt;
    auto nonce = randomBytes(kNonceBytes);
    if (!nonce) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    Bytes out(kNonceBytes + plaintext.size() + kTagBytes);
    std::copy(nonce->begin(), nonce->end(), out.begin());
    int written = 0;
    int finalWritten = 0;
    // The default IV length of GCM is 12 bytes, so no EVP_CTRL_GCM_SET_IVLEN is needed.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce->data()) != 1) return std::nullopt;
    if (EVP_EncryptUpdate(ctx.get(), out.data() + kNonceBytes, &written, plaintext.data(),
                          static_cast<int>(plaintext.size())) != 1)
        return std::nullopt;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceBytes + written, &finalWritten) != 1) return std::nullopt;
    if (static_cast<std::size_t>(written + finalWritten) != plaintext.size()) return std::nullopt;
    // The tag exists only after the final step, so it is fetched last, into the 16 bytes kept free
    // behind the ciphertext.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            out.data() + kNonceBytes + plaintext.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<Bytes> aesDecrypt(const Bytes& sealed, const Bytes& key) {
    if (key.size() != kKeyBytes || sealed.size() < kNonceBytes + kTagBytes || sealed.size() > INT_MAX)
        return std::nullopt;
    // For example, 48 sealed bytes hold 12 of nonce, 20 of ciphertext and 16 of tag. Exactly 28
    // bytes leave 0, an empty plaintext that still has to authenticate.
    const std::size_t cipherBytes = sealed.size() - kNonceBytes - kTagBytes;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    Bytes tag(sealed.end() - kTagBytes, sealed.end());
    // One spare byte so the output pointer is never null: GCM reads a null output as
    // "this is additional data".
    Bytes out(cipherBytes + 1);
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) != 1) return std::nullopt;
    // The bytes written here are not yet authenticated; they must not leave this function before
    // the final step has accepted the tag.
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &written, sealed.data() + kNonceBytes,
                          static_cast<int>(cipherBytes)) != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1)
        return std::nullopt;
    // Final fails when the tag does not authenticate the ciphertext.
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &finalWritten) != 1) return std::nullopt;
    // Drops the spare byte.
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return out;
}

std::optional<Bytes> xorDecrypt(const Bytes& data, const Bytes& key) {
    if (key.empty()) return std::nullopt;
    Bytes out(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) out[i] = data[i] ^ key[i % key.size()];
    return out;
}

}  // namespace parlovo::history_cipher
