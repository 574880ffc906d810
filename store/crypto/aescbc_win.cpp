// AES-256-CBC with PKCS #7 padding through Windows' own cryptography (CNG, bcrypt.dll).

#include "store/crypto/aescbc.h"

#include <windows.h>
#include <bcrypt.h>

namespace pelorin {

namespace {

bool fail(QString *error, const char *text)
{
    if (error)
        *error = QString::fromUtf8(text);
    return false;
}

// Every handle obtained is released on every return.
struct Handles
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    ~Handles()
    {
        if (key)
            BCryptDestroyKey(key);
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

} // namespace

bool aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plaintext,
                   QByteArray &out, QString *error)
{
    Handles handles;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handles.algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0)))
        return fail(error, "BCryptOpenAlgorithmProvider 失败");

    // The value with its terminating null.
    const wchar_t chaining[] = BCRYPT_CHAIN_MODE_CBC;
    if (!BCRYPT_SUCCESS(BCryptSetProperty(handles.algorithm, BCRYPT_CHAINING_MODE,
                                          reinterpret_cast<PUCHAR>(const_cast<wchar_t *>(chaining)),
                                          sizeof(chaining), 0)))
        return fail(error, "设置 CBC 失败");

    if (key.size() != 32 || iv.size() != 16
        || !BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(handles.algorithm, &handles.key, nullptr, 0,
                                                      reinterpret_cast<PUCHAR>(const_cast<char *>(key.constData())),
                                                      ULONG(key.size()), 0)))
        return fail(error, "生成密钥失败");

    // CNG counts in ULONG; each call changes the IV it is given, so each gets a fresh copy.
    if (plaintext.size() > qsizetype(ULONG_MAX) - 16)
        return fail(error, "加密尺寸查询失败");
    auto *input = reinterpret_cast<PUCHAR>(const_cast<char *>(plaintext.constData()));
    QByteArray ivCopy = iv;
    ULONG size = 0;
    if (!BCRYPT_SUCCESS(BCryptEncrypt(handles.key, input, ULONG(plaintext.size()), nullptr,
                                      reinterpret_cast<PUCHAR>(ivCopy.data()), ULONG(ivCopy.size()), nullptr, 0,
                                      &size, BCRYPT_BLOCK_PADDING)))
        return fail(error, "加密尺寸查询失败");
    out.resize(qsizetype(size));

    ivCopy = iv;
    ULONG written = 0;
    if (!BCRYPT_SUCCESS(BCryptEncrypt(handles.key, input, ULONG(plaintext.size()), nullptr,
                                      reinterpret_cast<PUCHAR>(ivCopy.data()), ULONG(ivCopy.size()),
                                      reinterpret_cast<PUCHAR>(out.data()), ULONG(out.size()), &written,
                                      BCRYPT_BLOCK_PADDING))) {
        out.clear();
        return fail(error, "加密失败");
    }
    out.resize(qsizetype(written));
    return true;
}

} // namespace pelorin
