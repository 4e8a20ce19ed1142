/*
 * Turns a link address into a short text and back. The address gets two check bytes in front, is
 * XORed with an MD5-derived keystream, is Base64url-encoded without padding, and is prefixed with
 * the version tag. encodeLink and decodeLink share keystream() and check(), so a wrong key is
 * rejected unless its check bytes happen to match. linkKey derives the key from a file ID, and
 * HashDecode wraps decodeLink for C strings.
 */
#include "extlib/LinkCodec.h"

#include <QCryptographicHash>

#include <cstring>
#include <stdexcept>

namespace tunelix::extlib {

namespace {

constexpr char kVersionTag[] = "TL1.";
constexpr int kCheckBytes = 2;

// Keystream: MD5(key, ":", block number) per 16 bytes.
QByteArray keystream(const QByteArray &key, int length)
{
    QByteArray stream;
    stream.reserve(length + 16);
    // Each pass adds one 16-byte digest; for a length of 18, blocks 0 and 1 give 32 bytes, and
    // truncate then cuts them to 18.
    for (int block = 0; stream.size() < length; ++block) {
        QCryptographicHash h(QCryptographicHash::Md5);
        h.addData(key);
        h.addData(QByteArrayView(":"));
        h.addData(QByteArray::number(block));
        stream += h.result();
    }
    stream.truncate(length);
    return stream;
}

QByteArray check(const QByteArray &key, const QByteArray &address)
{
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(key);
    h.addData(QByteArrayView("|"));
    h.addData(address);
    return h.result().left(kCheckBytes);
}

// `data` is taken by value and changed in place; `stream` must be at least as long, which both
// callers ensure by asking keystream for data.size() bytes.
QByteArray xorWith(QByteArray data, const QByteArray &stream)
{
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(data[i] ^ stream[i]);
    return data;
}

constexpr auto kBase64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

QByteArray linkKey(qint32 fileId)
{
    QByteArray key(kLinkKeyPrefix);
    key.append(QByteArray::number(fileId));
    return key;
}

QByteArray encodeLink(const QByteArray &address, const QByteArray &key)
{
    if (address.isEmpty() || address.size() > kMaxLinkAddressLength || address.contains('\0'))
        throw std::invalid_argument("a link address must hold 1 to 145 bytes and no zero byte");
    // The plain text is the check bytes followed by the address: a 10-byte address gives 12 bytes,
    // which Base64 writes as 16 characters after the tag.
    QByteArray plain = check(key, address);
    plain.append(address);
    QByteArray link(kVersionTag);
    link.append(xorWith(plain, keystream(key, static_cast<int>(plain.size()))).toBase64(kBase64));
    return link;
}

QByteArray decodeLink(const QByteArray &link, const QByteArray &key)
{
    const QByteArray tag(kVersionTag);
    if (!link.startsWith(tag))
        return {};
    const auto decoded
        = QByteArray::fromBase64Encoding(link.mid(tag.size()), kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    // More than the two check bytes are required, so a link with no address bytes never decodes.
    if (!decoded || decoded.decoded.size() <= kCheckBytes)
        return {};
    const QByteArray plain = xorWith(decoded.decoded, keystream(key, static_cast<int>(decoded.decoded.size())));
    const QByteArray address = plain.mid(kCheckBytes);
    // Every refusal returns an empty array, a result that encodeLink never produces for a valid
    // address.
    if (address.size() > kMaxLinkAddressLength || address.contains('\0')
        || plain.left(kCheckBytes) != check(key, address))
        return {};
    return address;
}

void HashDecode(const char *link, const char *key, char *out)
{
    if (!link || !key || !out)
        return;
    // `out` receives the decoded address and a zero byte; a refused link leaves `out` as an empty
    // string.
    const QByteArray address = decodeLink(QByteArray(link), QByteArray(key));
    std::memcpy(out, address.constData(), static_cast<size_t>(address.size()));
    out[address.size()] = '\0';
}

} // namespace tunelix::extlib
