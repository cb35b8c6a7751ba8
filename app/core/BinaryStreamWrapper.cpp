/*
 * Turns integers and strings into a fixed byte layout on a standard stream and back. The writers
 * build each number in a small buffer and return the stream, whose state reports a failed write.
 * The readers return a bool instead and check how many bytes really arrived. Both sides run
 * strictly front to back, so values must be read in the order they were written.
 */
#include "core/BinaryStreamWrapper.h"

#include <algorithm>

namespace {
const size_t kBlock = 4096;
}

std::ostream &BinaryOStreamWrapper::writeInt32(int32_t v)
{
    return writeUInt32(static_cast<uint32_t>(v));
}

std::ostream &BinaryOStreamWrapper::writeUInt32(uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return m_os.write(b, 4);
}

// The loop body runs once even for 0, which gives a single zero byte. 300 leaves 44 and then 2, so
// the bytes are AC 02; a full 64-bit value takes 10 bytes.
int BinaryOStreamWrapper::encodeVarUInt(uint64_t v, char *out)
{
    int n = 0;
    do {
        unsigned char c = v & 0x7F;
        v >>= 7;
        if (v)
            c |= 0x80;
        out[n++] = char(c);
    } while (v);
    return n;
}

// Magnitudes up to 63 fit in the first byte. For -100, the low bits 36 with sign and continuation
// give E4, and the remaining 1 follows as 01.
int BinaryOStreamWrapper::encodeVarInt(int64_t v, char *out)
{
    const bool negative = v < 0;
    // Magnitude in unsigned arithmetic so that INT64_MIN gives 2^63.
    uint64_t m = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    unsigned char c = m & 0x3F;
    if (negative)
        c |= 0x40;
    m >>= 6;
    if (m)
        c |= 0x80;
    out[0] = char(c);
    return m ? 1 + encodeVarUInt(m, out + 1) : 1;
}

std::ostream &BinaryOStreamWrapper::writeVarUInt(uint64_t v)
{
    char b[kMaxVarIntBytes];
    return m_os.write(b, encodeVarUInt(v, b));
}

std::ostream &BinaryOStreamWrapper::writeVarInt(int64_t v)
{
    char b[kMaxVarIntBytes];
    return m_os.write(b, encodeVarInt(v, b));
}

std::ostream &BinaryOStreamWrapper::writeFixedString(const std::string &s, size_t n)
{
    const size_t len = std::min(s.size(), n);
    m_os.write(s.data(), std::streamsize(len));
    return writeZeros(n - len);
}

std::ostream &BinaryOStreamWrapper::writeZeros(uint64_t n)
{
    static const char zeros[kBlock] = {};
    while (n >= kBlock) {
        m_os.write(zeros, kBlock);
        n -= kBlock;
    }
    if (n)
        m_os.write(zeros, std::streamsize(n));
    return m_os;
}

bool BinaryIStreamWrapper::readByte(unsigned char &c)
{
    const int r = m_is.get();
    if (r == std::char_traits<char>::eof())
        return false;
    c = static_cast<unsigned char>(r);
    return true;
}

bool BinaryIStreamWrapper::readUInt32(uint32_t &v)
{
    unsigned char b[4];
    m_is.read(reinterpret_cast<char *>(b), 4);
    // The zero matters to readInt32 as well, which converts the value without looking at the
    // result first.
    if (m_is.gcount() != 4) {
        v = 0;
        return false;
    }
    v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return true;
}

bool BinaryIStreamWrapper::readInt32(int32_t &v)
{
    uint32_t u;
    const bool ok = readUInt32(u);
    v = static_cast<int32_t>(u);
    return ok;
}

bool BinaryIStreamWrapper::readVarUInt(uint64_t &v)
{
    uint64_t r = 0;
    for (int i = 0; i < kMaxVarBytes; ++i) {
        unsigned char c;
        if (!readByte(c))
            break;
        r |= uint64_t(c & 0x7F) << (7 * i);
        if (!(c & 0x80)) {
            v = r;
            return true;
        }
    }
    v = 0;
    return false;
}

bool BinaryIStreamWrapper::readVarInt(int64_t &v)
{
    v = 0;
    unsigned char c;
    if (!readByte(c))
        return false;
    const bool negative = c & 0x40;
    uint64_t m = c & 0x3F;
    int shift = 6;
    for (int i = 1; c & 0x80; ++i) {
        // Nine further bytes at most, so the last shift is 62 and stays below the width of the
        // 64-bit magnitude.
        if (i >= kMaxVarBytes || !readByte(c))
            return false;
        m |= uint64_t(c & 0x7F) << shift;
        shift += 7;
    }
    v = static_cast<int64_t>(negative ? uint64_t(0) - m : m);
    return true;
}

bool BinaryIStreamWrapper::readFixedString(std::string &s, uint64_t n)
{
    // Grow block by block so that a hostile length costs no more memory
    // than the bytes actually present.
    std::string r;
    char buf[kBlock];
    while (n) {
        const size_t want = size_t(std::min<uint64_t>(n, kBlock));
        m_is.read(buf, std::streamsize(want));
        const size_t got = size_t(m_is.gcount());
        r.append(buf, got);
        // A partial string is not handed out: s is emptied, and it receives the text only once all
        // n bytes have arrived.
        if (got != want) {
            s.clear();
            return false;
        }
        n -= want;
    }
    s.swap(r);
    return true;
}

// Reads and drops the bytes instead of seeking, so it also works on streams that cannot seek and
// notices an early end.
bool BinaryIStreamWrapper::skip(uint64_t n)
{
    char buf[kBlock];
    while (n) {
        const size_t want = size_t(std::min<uint64_t>(n, kBlock));
        m_is.read(buf, std::streamsize(want));
        if (size_t(m_is.gcount()) != want)
            return false;
        n -= want;
    }
    return true;
}
