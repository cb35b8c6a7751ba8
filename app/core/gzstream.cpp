/*
 * Connects the standard stream classes to zlib through a single buffer that serves either reading
 * or writing, never both at once. Output collects in it until overflow, sync or close hands it to
 * gzwrite, and underflow refills it from gzread. The stream base turns a failed open or close into
 * badbit.
 */
#include "core/gzstream.h"

#include <cstring>

gzstreambuf::gzstreambuf()
{
    // Put area: all but the last byte, so overflow can store its character.
    setp(m_buffer, m_buffer + (kBufferSize - 1));
    // The empty get area makes the first read call underflow; the bytes in front are room for
    // putting characters back.
    setg(m_buffer + kPutBack, m_buffer + kPutBack, m_buffer + kPutBack);
}

gzstreambuf::~gzstreambuf()
{
    close();
}

gzstreambuf *gzstreambuf::open(const char *name, std::ios::openmode mode)
{
    if (m_opened)
        return nullptr;
    if ((mode & std::ios::ate) || (mode & std::ios::app))
        return nullptr;
    if ((mode & std::ios::in) && (mode & std::ios::out))
        return nullptr;
    char fmode[4];
    char *p = fmode;
    if (mode & std::ios::in)
        *p++ = 'r';
    else if (mode & std::ios::out)
        *p++ = 'w';
    *p++ = 'b';
    *p = '\0';
    m_file = gzopen(name, fmode);
    if (!m_file)
        return nullptr;
    m_opened = true;
    m_mode = mode;
    setp(m_buffer, m_buffer + (kBufferSize - 1));
    setg(m_buffer + kPutBack, m_buffer + kPutBack, m_buffer + kPutBack);
    return this;
}

gzstreambuf *gzstreambuf::close()
{
    if (!m_opened)
        return nullptr;
    // Buffered characters must reach zlib before gzclose, which knows nothing of this buffer.
    const int s = sync();
    m_opened = false;
    const int r = gzclose(m_file);
    m_file = nullptr;
    return (r == Z_OK && s == 0) ? this : nullptr;
}

int gzstreambuf::flushBuffer(int extra)
{
    // extra counts a character overflow stored at pptr without advancing it: a full buffer is 302
    // + 1 = 303 bytes. If the write fails, the pointers stay as they were.
    const int n = int(pptr() - pbase()) + extra;
    if (n > 0 && gzwrite(m_file, pbase(), unsigned(n)) != n)
        return EOF;
    pbump(-int(pptr() - pbase()));
    return n;
}

gzstreambuf::int_type gzstreambuf::overflow(int_type c)
{
    if (!m_opened || !(m_mode & std::ios::out))
        return traits_type::eof();
    int extra = 0;
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        extra = 1;
    }
    if (flushBuffer(extra) == EOF)
        return traits_type::eof();
    // An eof argument means flush only, and not_eof turns it into a value that still reports
    // success.
    return traits_type::not_eof(c);
}

int gzstreambuf::sync()
{
    if (m_opened && (m_mode & std::ios::out) && pptr() > pbase()) {
        if (flushBuffer(0) == EOF)
            return -1;
    }
    return 0;
}

gzstreambuf::int_type gzstreambuf::underflow()
{
    if (gptr() && gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (!m_opened || !(m_mode & std::ios::in))
        return traits_type::eof();
    // Up to four characters already read are moved in front of the new data so they can be put
    // back. After short reads the source and target can overlap, hence memmove.
    int keep = int(gptr() - eback());
    if (keep > kPutBack)
        keep = kPutBack;
    std::memmove(m_buffer + (kPutBack - keep), gptr() - keep, size_t(keep));
    const int n = gzread(m_file, m_buffer + kPutBack, unsigned(kBufferSize - kPutBack));
    if (n <= 0)
        return traits_type::eof();
    setg(m_buffer + (kPutBack - keep), m_buffer + kPutBack, m_buffer + kPutBack + n);
    return traits_type::to_int_type(*gptr());
}

gzstreambase::gzstreambase(const char *name, std::ios::openmode mode)
{
    // init resets the stream state, so it must come before open, which may set badbit.
    init(&m_buf);
    open(name, mode);
}

gzstreambase::~gzstreambase()
{
    m_buf.close();
}

void gzstreambase::open(const char *name, std::ios::openmode mode)
{
    if (!m_buf.open(name, mode))
        setstate(std::ios::badbit);
}

void gzstreambase::close()
{
    if (m_buf.is_open() && !m_buf.close())
        setstate(std::ios::badbit);
}
