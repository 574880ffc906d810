#include "store/crypto/aescbc.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace pelorin {

namespace {

struct CipherFree
{
    void operator()(EVP_CIPHER *cipher) const { EVP_CIPHER_free(cipher); }
};
struct ContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

bool fail(QString *error, const char *text)
{
    if (error)
        *error = QString::fromUtf8(text);
    return false;
}

} // namespace

bool aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plaintext,
                   QByteArray &out, QString *error)
{
    constexpr int blockSize = 16;

    // 1. The cipher and a context to run it in; both are freed on every return.
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    if (!cipher || !context)
        return fail(error, "EVP_CIPHER_fetch 失败");

    // 2. CBC chaining with PKCS #7 padding.
    if (EVP_EncryptInit_ex2(context.get(), cipher.get(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_get_mode(context.get()) != EVP_CIPH_CBC_MODE
        || EVP_CIPHER_CTX_set_padding(context.get(), 1) != 1)
        return fail(error, "设置 CBC 失败");

    // 3. The key (and the IV that goes with it).
    if (key.size() != EVP_CIPHER_CTX_get_key_length(context.get())
        || iv.size() != EVP_CIPHER_CTX_get_iv_length(context.get())
        || EVP_EncryptInit_ex2(context.get(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                               reinterpret_cast<const unsigned char *>(iv.constData()), nullptr) != 1)
        return fail(error, "生成密钥失败");

    // 4. The ciphertext size: the plaintext rounded up to whole blocks, plus one block when it
    //    already fills its last one. libcrypto counts in int.
    if (plaintext.size() > INT_MAX - blockSize)
        return fail(error, "加密尺寸查询失败");
    const qsizetype size = (plaintext.size() / blockSize + 1) * blockSize;
    out.resize(size);

    // 5. The encryption itself.
    auto *output = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    int last = 0;
    if (EVP_EncryptUpdate(context.get(), output, &written,
                          reinterpret_cast<const unsigned char *>(plaintext.constData()),
                          int(plaintext.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), output + written, &last) != 1) {
        out.clear();
        return fail(error, "加密失败");
    }
    out.resize(written + last);
    return true;
}

} // namespace pelorin
