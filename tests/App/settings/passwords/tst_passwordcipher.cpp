// The password file's cipher: the FIPS-197 known answer, agreement with OpenSSL's AES-128-ECB in both
// directions for every length from 1 to 100, the padded lengths and the refusals.
#include "PasswordCipher.h"

#include <QByteArray>
#include <QtTest>

#include <openssl/evp.h>

#include <memory>

namespace {

// Sixteen characters, one AES-128 key. The cipher functions take it as text without a length, so
// its terminating zero marks where it ends.
const char kKey[] = "0123456789abcdef";

// OpenSSL's AES-128-ECB without padding over data already padded to whole blocks.
QByteArray openssl(const QByteArray &data, const char *key, bool encrypt)
{
    // The free function is the deleter, so the context is released when the function returns.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // ECB uses no initialisation vector, hence the null last pointer. Sixteen bytes are read from
    // key whatever its real length.
    EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char *>(key), nullptr,
                      encrypt ? 1 : 0);
    // Padding must be off before any data goes in: otherwise OpenSSL would add a whole block when
    // encrypting aligned data, and would check and strip padding when decrypting.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One spare block, since an update may need room for more than the input length.
    QByteArray out(data.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &n,
                     reinterpret_cast<const unsigned char *>(data.constData()), data.size());
    // The final call writes behind the n bytes already produced. With whole blocks and no padding
    // it adds nothing, so tail stays 0.
    EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + n, &tail);
    out.truncate(n + tail);
    return out;
}

using Cipher = int (*)(const unsigned char *, int, const char *, unsigned char **, int *);

// Runs one of our functions; returns the result bytes (and the code through rc).
QByteArray run(Cipher cipher, const QByteArray &input, const char *key, int *rc = nullptr, bool *zeroEnded = nullptr)
{
    // Start values that a successful call has to replace.
    unsigned char *out = nullptr;
    int length = -1;
    const int code = cipher(reinterpret_cast<const unsigned char *>(input.constData()), input.size(), key, &out, &length);
    if (rc)
        *rc = code;
    // A refusal hands over no buffer, so there is nothing to free. The empty result then fails a
    // comparison with expected bytes.
    if (code != 0)
        return QByteArray();
    // The caller owns the returned buffer, which is released with delete[].
    std::unique_ptr<unsigned char[]> owner(out);
    // Looks one byte past the reported length, so it relies on the buffer holding at least length
    // + 1 bytes.
    if (zeroEnded)
        *zeroEnded = out[length] == 0;
    // A deep copy, needed because owner frees the buffer on return.
    return QByteArray(reinterpret_cast<const char *>(out), length);
}

// Bytes 11, 48, 85 and so on, modulo 256. The first zero byte would come at index 145, so inputs
// of up to 100 bytes contain none and the zeros of the padding stand out.
QByteArray pattern(int length)
{
    QByteArray data(length, '\0');
    for (int i = 0; i < length; ++i)
        data[i] = static_cast<char>((i * 37 + 11) & 0xff);
    return data;
}

} // namespace

class TestPasswordCipher : public QObject
{
    Q_OBJECT

private slots:
    void fipsKnownAnswer()
    {
        // FIPS-197 appendix C.1 (AES-128).
        const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        const QByteArray cipher = QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
        // The C.1 key begins with a zero byte, which the key text cannot hold: the block layer is checked
        // with it directly, the text functions with the same vector's plain text.
        QByteArray data = plain;
        // Works in place on a copy; data() detaches it, so plain keeps its bytes for the
        // comparison after decryption.
        aes128EncryptBlocks(reinterpret_cast<const unsigned char *>(key.constData()),
                            reinterpret_cast<unsigned char *>(data.data()), data.size());
        QCOMPARE(data.toHex(), cipher.toHex());
        // Starts from the ciphertext the previous step left in data, so this is a real round trip.
        aes128DecryptBlocks(reinterpret_cast<const unsigned char *>(key.constData()),
                            reinterpret_cast<unsigned char *>(data.data()), data.size());
        QCOMPARE(data.toHex(), plain.toHex());
        // The first byte is 0f instead of 00, so the key has no early end as text. The published
        // ciphertext no longer belongs to this key, which is why OpenSSL supplies the expected
        // values.
        const QByteArray textKey = QByteArray::fromHex("0f0102030405060708090a0b0c0d0e0f");
        QCOMPARE(run(aesEncrypt, plain, textKey.constData()).toHex(), openssl(plain, textKey.constData(), true).toHex());
        QCOMPARE(run(aesDecrypt, cipher, textKey.constData()).toHex(), openssl(cipher, textKey.constData(), false).toHex());
    }

    void agreesWithOpenssl()
    {
        // Covers every remainder modulo 16 and results of one to seven blocks: length 100 pads to
        // 112.
        for (int length = 1; length <= 100; ++length) {
            const QByteArray plain = pattern(length);
            QByteArray padded = plain;
            // The outer modulo keeps aligned input unpadded: length 17 gets 15 zeros, length 16
            // gets none rather than 16.
            padded.append(QByteArray((16 - length % 16) % 16, '\0'));
            bool zeroEnded = false;
            const QByteArray ours = run(aesEncrypt, plain, kKey, nullptr, &zeroEnded);
            QVERIFY2(ours == openssl(padded, kKey, true), qPrintable(QString::number(length)));
            QVERIFY(zeroEnded);
            const QByteArray theirs = openssl(padded, kKey, true);
            // Decryption returns the padding zeros too; the function does not cut them off, so a
            // caller has to find the end of the text itself.
            QVERIFY2(run(aesDecrypt, theirs, kKey) == padded, qPrintable(QString::number(length)));
        }
    }

    void paddedLengths_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("output");
        QTest::newRow("1") << 1 << 16;
        QTest::newRow("15") << 15 << 16;
        QTest::newRow("16") << 16 << 16;
        QTest::newRow("17") << 17 << 32;
        QTest::newRow("32") << 32 << 32;
        QTest::newRow("33") << 33 << 48;
    }
    void paddedLengths()
    {
        QFETCH(int, input);
        QFETCH(int, output);
        QCOMPARE(run(aesEncrypt, pattern(input), kKey).size(), output);
        // Decryption also accepts input that is not whole blocks and rounds its length up: 17
        // bytes in give 32 out.
        QCOMPARE(run(aesDecrypt, pattern(input), kKey).size(), output);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("length");
        QTest::newRow("15-byte key") << QByteArray("0123456789abcde") << 16;
        QTest::newRow("17-byte key") << QByteArray("0123456789abcdefg") << 16;
        QTest::newRow("empty key") << QByteArray("") << 16;
        // The key is good here, so the length alone causes the refusal.
        QTest::newRow("empty input") << QByteArray(kKey) << 0;
    }
    void refusals()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, length);
        // The key rows keep all 16 bytes, leaving the key as the single wrong argument.
        const QByteArray input = pattern(16).left(length);
        for (Cipher cipher : {aesEncrypt, aesDecrypt}) {
            // The address of the test object is just a recognisable non-null value, never
            // dereferenced. Together with 4242 it shows that a refusal leaves both output
            // arguments untouched.
            unsigned char *out = reinterpret_cast<unsigned char *>(this);
            int outLength = 4242;
            QCOMPARE(cipher(reinterpret_cast<const unsigned char *>(input.constData()), length, key.constData(), &out,
                            &outLength),
                     -2);
            QCOMPARE(out, reinterpret_cast<unsigned char *>(this));
            QCOMPARE(outLength, 4242);
        }
    }
};

// No application object is created; the cipher functions and QByteArray work without one.
QTEST_APPLESS_MAIN(TestPasswordCipher)
#include "tst_passwordcipher.moc"
