// Typed, byte-exact binary access over standard streams. The encodings are
// part of the spans and undo file formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

class BinaryOStreamWrapper {
public:
    explicit BinaryOStreamWrapper(std::ostream &os) : m_os(os) {}
    virtual ~BinaryOStreamWrapper() {}

    std::ostream &stream() { return m_os; }

    // 4 bytes, most significant first.
    std::ostream &writeInt32(int32_t v);
    std::ostream &writeUInt32(uint32_t v);
    // 7-bit groups, least significant first; bit 7 marks a following byte.
    std::ostream &writeVarUInt(uint64_t v);
    // First byte: bit 7 continuation, bit 6 sign, bits 0-5 low bits of the
    // magnitude; the rest of the magnitude follows as a VarUInt.
    std::ostream &writeVarInt(int64_t v);
    // The same encodings into out, which has room for kMaxVarIntBytes; the
    // number of bytes written.
    static int encodeVarUInt(uint64_t v, char *out);
    static int encodeVarInt(int64_t v, char *out);
    static const int kMaxVarIntBytes = 11;
    // Exactly n bytes: cut or padded with zero bytes.
    std::ostream &writeFixedString(const std::string &s, size_t n);
    std::ostream &writeZeros(uint64_t n);

private:
    std::ostream &m_os;
};

class BinaryIStreamWrapper {
public:
    explicit BinaryIStreamWrapper(std::istream &is) : m_is(is) {}
    virtual ~BinaryIStreamWrapper() {}

    std::istream &stream() { return m_is; }

    // Every read gives false (and 0 or an empty string) on a short read.
    bool readInt32(int32_t &v);
    bool readUInt32(uint32_t &v);
    // Fails on values longer than 10 bytes.
    bool readVarUInt(uint64_t &v);
    bool readVarInt(int64_t &v);
    bool readFixedString(std::string &s, uint64_t n);
    bool skip(uint64_t n);

    static const int kMaxVarBytes = 10;

private:
    bool readByte(unsigned char &c);
    std::istream &m_is;
};
