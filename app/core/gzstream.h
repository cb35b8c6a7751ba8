// Standard streams over zlib gzip files.
#pragma once

#include <istream>
#include <ostream>
#include <zlib.h>

class gzstreambuf : public std::streambuf {
public:
    static const int kBufferSize = 303;
    static const int kPutBack = 4;

    gzstreambuf();
    ~gzstreambuf() override;

    bool is_open() const { return m_opened; }
    // Null when already open, for ate, app or in|out, or when zlib fails.
    gzstreambuf *open(const char *name, std::ios::openmode mode);
    // Null when not open or when zlib reports a failure.
    gzstreambuf *close();

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    int sync() override;

private:
    int flushBuffer(int extra);

    gzFile m_file = nullptr;
    char m_buffer[kBufferSize];
    bool m_opened = false;
    std::ios::openmode m_mode = std::ios::openmode();
};

class gzstreambase : virtual public std::ios {
public:
    gzstreambase() { init(&m_buf); }
    gzstreambase(const char *name, std::ios::openmode mode);
    ~gzstreambase() override;

    void open(const char *name, std::ios::openmode mode);
    void close();
    gzstreambuf *rdbuf() { return &m_buf; }
    bool is_open() const { return m_buf.is_open(); }

protected:
    gzstreambuf m_buf;
};

class igzstream : public gzstreambase, public std::istream {
public:
    igzstream() : std::istream(&m_buf) {}
    explicit igzstream(const char *name, std::ios::openmode mode = std::ios::in | std::ios::binary)
        : std::istream(&m_buf)
    {
        // Opened only now: the istream base resets the state when it is built.
        gzstreambase::open(name, mode);
    }
    gzstreambuf *rdbuf() { return gzstreambase::rdbuf(); }
    void open(const char *name, std::ios::openmode mode = std::ios::in | std::ios::binary)
    {
        gzstreambase::open(name, mode);
    }
};

class ogzstream : public gzstreambase, public std::ostream {
public:
    ogzstream() : std::ostream(&m_buf) {}
    explicit ogzstream(const char *name, std::ios::openmode mode = std::ios::out | std::ios::binary)
        : std::ostream(&m_buf)
    {
        gzstreambase::open(name, mode);
    }
    gzstreambuf *rdbuf() { return gzstreambase::rdbuf(); }
    void open(const char *name, std::ios::openmode mode = std::ios::out | std::ios::binary)
    {
        gzstreambase::open(name, mode);
    }
};
