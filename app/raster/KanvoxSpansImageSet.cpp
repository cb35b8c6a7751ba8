#include "raster/KanvoxSpansImageSet.h"

#include "core/BinaryStreamWrapper.h"
#include "core/gzstream.h"

#include "kplatform.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

static const char kSetTag[] = "KanvoxSpansImageSet";

KanvoxSpansImageSet::KanvoxSpansImageSet(const QImage &img, int threshold)
    : KanvoxSpansImageSet(img, img.rect(), threshold)
{
}

KanvoxSpansImageSet::KanvoxSpansImageSet(const QImage &img, const QRect &rect, int threshold)
    : m_width(img.width()), m_height(img.height())
{
    auto im = std::make_unique<KanvoxSpansImage>(img, rect, threshold);
    m_images.emplace(TileTransform(), std::move(im));
}

KanvoxSpansImageSet::KanvoxSpansImageSet(const KanvoxSpansImageSet &o) : m_width(o.m_width), m_height(o.m_height)
{
    for (const auto &e : o.m_images)
        m_images.emplace(e.first, std::make_unique<KanvoxSpansImage>(*e.second));
}

KanvoxSpansImageSet &KanvoxSpansImageSet::operator=(const KanvoxSpansImageSet &o)
{
    if (this != &o) {
        KanvoxSpansImageSet copy(o);
        *this = std::move(copy);
    }
    return *this;
}

void KanvoxSpansImageSet::copyFrom(const KanvoxSpansImageSet &o)
{
    if (this == &o)
        return;
    m_width = o.m_width;
    m_height = o.m_height;
    for (auto it = m_images.begin(); it != m_images.end();)
        it = o.m_images.count(it->first) ? std::next(it) : m_images.erase(it);
    for (const auto &e : o.m_images) {
        std::unique_ptr<KanvoxSpansImage> &mine = m_images[e.first];
        if (mine)
            *mine = *e.second;
        else
            mine = std::make_unique<KanvoxSpansImage>(*e.second);
    }
}

KanvoxSpansImageSet::KanvoxSpansImageSet(KanvoxSpansImageSet &&o) noexcept
    : m_images(std::move(o.m_images)), m_width(o.m_width), m_height(o.m_height)
{
    o.m_images.clear();
}

KanvoxSpansImageSet &KanvoxSpansImageSet::operator=(KanvoxSpansImageSet &&o) noexcept
{
    if (this != &o) {
        m_images = std::move(o.m_images);
        o.m_images.clear();
        m_width = o.m_width;
        m_height = o.m_height;
    }
    return *this;
}

void KanvoxSpansImageSet::clearImages()
{
    for (auto &e : m_images)
        e.second->clear();
}

void KanvoxSpansImageSet::reset(int width, int height)
{
    deleteImages();
    m_width = width;
    m_height = height;
}

bool KanvoxSpansImageSet::isEmpty() const
{
    for (const auto &e : m_images)
        if (!e.second->isEmpty())
            return false;
    return true;
}

bool KanvoxSpansImageSet::pixel(int x, int y) const
{
    for (const auto &e : m_images)
        if (e.second->pixel(x, y))
            return true;
    return false;
}

KanvoxSpansImage *KanvoxSpansImageSet::imageFor(const TileTransform &t)
{
    auto it = m_images.find(t);
    if (it != m_images.end())
        return it->second.get();
    auto img = std::make_unique<KanvoxSpansImage>(m_width, m_height, t);
    KanvoxSpansImage *p = img.get();
    m_images.emplace(t, std::move(img));
    return p;
}

KanvoxSpansImage *KanvoxSpansImageSet::findImage(const TileTransform &t) const
{
    auto it = m_images.find(t);
    return it == m_images.end() ? nullptr : it->second.get();
}

std::unique_ptr<KanvoxSpansImage> KanvoxSpansImageSet::takeImage(const TileTransform &t)
{
    auto it = m_images.find(t);
    if (it == m_images.end())
        return nullptr;
    std::unique_ptr<KanvoxSpansImage> img = std::move(it->second);
    m_images.erase(it);
    return img;
}

// Union of one kind of box over all images; false when none has one.
template <typename Images>
static bool unitedBox(const Images &images, bool (KanvoxSpansImage::*box)(AxisParallelRect &) const,
                      AxisParallelRect &r)
{
    bool any = false;
    AxisParallelRect acc;
    for (const auto &e : images) {
        AxisParallelRect b;
        if (!((*e.second).*box)(b))
            continue;
        if (!any) {
            acc = b;
            any = true;
            continue;
        }
        acc.xmin = std::min(acc.xmin, b.xmin);
        acc.ymin = std::min(acc.ymin, b.ymin);
        acc.xmax = std::max(acc.xmax, b.xmax);
        acc.ymax = std::max(acc.ymax, b.ymax);
    }
    if (any)
        r = acc;
    return any;
}

bool KanvoxSpansImageSet::localBoundingBox(AxisParallelRect &r) const
{
    return unitedBox(m_images, &KanvoxSpansImage::localBoundingBox, r);
}

bool KanvoxSpansImageSet::boundingBox(AxisParallelRect &r) const
{
    return unitedBox(m_images, &KanvoxSpansImage::boundingBox, r);
}

std::unique_ptr<KanvoxSpansImage> KanvoxSpansImageSet::flatten() const
{
    auto img = std::make_unique<KanvoxSpansImage>(m_width, m_height);
    for (const auto &e : m_images)
        img->unite(*e.second, 0, 0, true);
    return img;
}

namespace {

// An image of a set as it joins the union: the only rows that can hold its
// runs (its firstWrittenHeld() to endWrittenHeld() - 1: an image cleared
// between draws keeps its rows made), and the last column of the width the
// union has reached by then (flatten() clips each image's runs to it).
struct JoiningImage {
    const KanvoxSpansImage *image;
    int maxX;
    int firstWritten;
    int endWritten;
};

// The images in the order they join, and the size the whole union reaches.
template <class Images>
std::vector<JoiningImage> joiningImages(const Images &images, int &width, int &height)
{
    std::vector<JoiningImage> parts;
    parts.reserve(images.size());
    for (const auto &e : images) {
        const KanvoxSpansImage &part = *e.second;
        width = std::max(width, part.width());
        height = std::max(height, part.height());
        parts.push_back({&part, width - 1, part.firstWrittenHeld(), part.endWrittenHeld()});
    }
    return parts;
}

thread_local uint64_t t_flattenRowsLookedAt = 0;

// Part's runs of row y, clipped as the union clips them; false when none.
bool clippedRuns(const JoiningImage &part, int y, std::vector<Scanline::Run> &runs)
{
    ++t_flattenRowsLookedAt;
    const Scanline &r = part.image->row(y);
    runs.clear();
    for (Scanline::iterator it = r.begin(), ie = r.end(); it != ie; ++it)
        if (it->maxx >= 0 && it->minx <= part.maxX)
            runs.emplace_back(std::max(it->minx, 0), std::min(it->maxx, part.maxX));
    return !runs.empty();
}

// Whether a union row already holds every column up to maxX: no image
// joining after can add to it.
bool coversUpTo(const Scanline &row, int maxX)
{
    const Scanline::iterator it = row.begin();
    return it != row.end() && it->minx <= 0 && it->maxx >= maxX;
}

} // namespace

uint64_t KanvoxSpansImageSet::flattenRowsLookedAtCount()
{
    return t_flattenRowsLookedAt;
}

std::unique_ptr<KanvoxSpansImage> KanvoxSpansImageSet::flattenRows(int first, int end) const
{
    int width = m_width, height = m_height;
    const std::vector<JoiningImage> parts = joiningImages(m_images, width, height);
    first = std::max(first, 0);
    end = std::max(std::min(end, height), first);
    auto img = std::make_unique<KanvoxSpansImage>(width, end - first);
    std::vector<Scanline::Run> runs;
    // Rows that hold every column are passed over by the images after: a
    // set of many placements (a repeat's tiles) covers most rows early.
    std::vector<char> whole(size_t(end - first), 0);
    for (const JoiningImage &part : parts)
        for (int y = std::max(first, part.firstWritten), last = std::min(end, part.endWritten); y < last; ++y) {
            if (whole[size_t(y - first)] || !clippedRuns(part, y, runs))
                continue;
            Scanline &row = img->row(y - first);
            row.insertSorted(y, runs.data(), runs.size());
            whole[size_t(y - first)] = coversUpTo(row, width - 1);
        }
    return img;
}

std::unique_ptr<KanvoxSpansImage> KanvoxSpansImageSet::flattenRowsDownscaled(int first, int end, int factor) const
{
    factor = std::max(factor, 1);
    int width = m_width, height = m_height;
    const std::vector<JoiningImage> parts = joiningImages(m_images, width, height);
    first = std::max(first, 0);
    end = std::max(std::min(end, height), first);
    auto img = std::make_unique<KanvoxSpansImage>(width / factor, (end - first) / factor);
    std::vector<Scanline::Run> runs;
    // The union is joined a band of rows at a time, image by image as
    // flattenRows joins it (each image's rows in turn, not every image at
    // every row: the placements of a small repeat are thousands, each
    // holding a stretch of a tall set), then handed down as downscaled()
    // hands it. A band is whole rows of the result, and only it is held.
    const int band = factor * std::max(1, 1024 / factor);
    std::vector<Scanline> rows;
    std::vector<char> whole;
    for (int b0 = first; b0 < end; b0 += band) {
        const int b1 = int(std::min<int64_t>(int64_t(b0) + band, end));
        rows.clear();
        rows.resize(size_t(b1 - b0));
        whole.assign(size_t(b1 - b0), 0);
        for (const JoiningImage &part : parts)
            for (int y = std::max(b0, part.firstWritten), last = std::min(b1, part.endWritten); y < last; ++y) {
                if (whole[size_t(y - b0)] || !clippedRuns(part, y, runs))
                    continue;
                Scanline &row = rows[size_t(y - b0)];
                row.insertSorted(y, runs.data(), runs.size());
                whole[size_t(y - b0)] = coversUpTo(row, width - 1);
            }
        for (int y = b0; y < b1; ++y) {
            const Scanline &row = rows[size_t(y - b0)];
            for (Scanline::iterator it = row.begin(), ie = row.end(); it != ie; ++it)
                img->addSlabClipped(HorizontalSlab((y - first) / factor, it->minx / factor, it->maxx / factor));
        }
    }
    return img;
}

void KanvoxSpansImageSet::unite(const KanvoxSpansImageSet &other)
{
    m_width = std::max(m_width, other.m_width);
    m_height = std::max(m_height, other.m_height);
    for (const auto &e : other.m_images) {
        auto it = m_images.find(e.first);
        if (it == m_images.end())
            m_images.emplace(e.first, std::make_unique<KanvoxSpansImage>(*e.second));
        else
            it->second->unite(*e.second, 0, 0, true);
    }
}

void KanvoxSpansImageSet::write(BinaryOStreamWrapper &out) const
{
    out.writeFixedString(kSetTag, 19);
    out.writeZeros(9);
    out.writeInt32(1);
    out.writeUInt32(uint32_t(m_width));
    out.writeUInt32(uint32_t(m_height));
    out.writeInt32(int32_t(m_images.size()));
    for (const auto &e : m_images)
        e.second->writeBody(out);
}

bool KanvoxSpansImageSet::read(BinaryIStreamWrapper &in, uint64_t heldBytes)
{
    std::string tag;
    int32_t version, width, height, count;
    if (!in.readFixedString(tag, 19) || tag != kSetTag)
        return false;
    if (!in.skip(9))
        return false;
    if (!in.readInt32(version) || version != 1)
        return false;
    if (!in.readInt32(width) || !in.readInt32(height) || !in.readInt32(count))
        return false;
    if (width < 0 || height < 0 || width > kMaxFileDimension || height > kMaxFileDimension || count < 0 ||
        count > kMaxReadImages)
        return false;
    // One budget for all the images together; no image is built before all
    // of them passed it.
    KanvoxSpansImage::ReadBudget budget;
    budget.declaredRows = size_t(std::min<uint64_t>(budget.declaredRows, heldBytes));
    std::vector<KanvoxSpansImage::ParsedBody> bodies;
    for (int32_t i = 0; i < count; ++i) {
        KanvoxSpansImage::ParsedBody body;
        if (!KanvoxSpansImage::parseBody(in, budget, body))
            return false;
        bodies.push_back(std::move(body));
    }
    ImageMap images;
    for (KanvoxSpansImage::ParsedBody &body : bodies) {
        // The first image of a transform wins.
        if (images.count(body.transform))
            continue;
        auto img = std::make_unique<KanvoxSpansImage>(0, 0);
        const TileTransform key = body.transform;
        img->assign(std::move(body));
        images.emplace(key, std::move(img));
    }
    m_images = std::move(images);
    m_width = width;
    m_height = height;
    return true;
}

bool KanvoxSpansImageSet::writeToFile(const QString &path, bool gzip) const
{
    return writeToFileName(QFile::encodeName(path).toStdString(), gzip);
}

bool KanvoxSpansImageSet::readFromFile(const QString &path, bool gzip)
{
    return readFromFileName(QFile::encodeName(path).toStdString(), gzip);
}

// Written to a temporary file beside the target, flushed and renamed over
// it: a write that fails part-way leaves the previous file as it was.
bool KanvoxSpansImageSet::writeToFileName(const std::string &path, bool gzip) const
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    char *tmp = nullptr;
    const int fd = kp_make_temp_file(dir.c_str(), ".spans-", ".tmp", &tmp);
    if (fd < 0)
        return false;
    kp_apply_umask_mode(fd);
    bool ok = false;
    try {
        if (gzip) {
            ogzstream os(tmp, std::ios::out | std::ios::binary);
            if (os.good()) {
                BinaryOStreamWrapper out(os);
                write(out);
                if (os.good())
                    os.close();
                ok = os.good();
            }
        } else {
            std::ofstream os(tmp, std::ios::out | std::ios::binary | std::ios::trunc);
            if (os.good()) {
                BinaryOStreamWrapper out(os);
                write(out);
                if (os.good())
                    os.close();
                ok = os.good();
            }
        }
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        ::close(fd);
        ::unlink(tmp);
        free(tmp);
        return false;
    }
    // The descriptor still refers to the file the stream wrote.
    const bool committed = kp_commit_temp_file(fd, tmp, path.c_str()) == 0;
    free(tmp);
    return committed;
}

// Deflate gives at most 1032 bytes for one of its stream.
static constexpr uint64_t kDeflateMaxRatio = 1032;

bool KanvoxSpansImageSet::readFromFileName(const std::string &path, bool gzip)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return false;
    const uint64_t fileBytes = uint64_t(st.st_size);
    try {
        if (gzip) {
            igzstream is(path.c_str(), std::ios::in | std::ios::binary);
            if (!is.good())
                return false;
            BinaryIStreamWrapper in(is);
            bool ok = read(in, fileBytes * kDeflateMaxRatio);
            is.close();
            return ok && !is.bad();
        }
        std::ifstream is(path, std::ios::in | std::ios::binary);
        if (!is.good())
            return false;
        BinaryIStreamWrapper in(is);
        bool ok = read(in, fileBytes);
        is.close();
        return ok && !is.bad();
    } catch (...) {
        return false;
    }
}

std::ostream &operator<<(std::ostream &os, const KanvoxSpansImageSet &set)
{
    os << "KanvoxSpansImageSet (" << static_cast<const void *>(&set) << ") {\n";
    for (const auto &e : set.images()) {
        os << "  transform = " << e.first;
        if (e.second)
            os << ", image = " << *e.second;
        else
            os << ", image = <NULL>";
        os << "\n";
    }
    return os << "}";
}
