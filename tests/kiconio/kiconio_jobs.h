// A context with its listing and load jobs over a fresh cache and a fresh
// folder of images.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kiconio.h"
#include "kiconio_env.h"
#include "testsupport.h"

// The home member is built before the constructor body runs, so browseIO_new already sees the
// fresh data folder. Both temporary folders are removed only after the destructor body has
// released everything that was made over them.
class Jobs {
public:
    explicit Jobs(int iconSize = 64)
    {
        ctx = browseIO_new();
        browseIO_setImageIconSize(ctx, iconSize);
        folder = dir.path().substr(0, dir.path().size() - 1);
        browseIO_setBrowsePath(ctx, folder.c_str());
        // The load job is bound to the listing job, and that one to the context, so the destructor
        // takes them down in the opposite order.
        browseIOLoadDirJob_init(&dirJob, ctx);
        browseIOLoadJob_init(&job, &dirJob);
    }
    ~Jobs()
    {
        release();
        browseIOLoadJob_cleanup(&job);
        browseIOLoadDirJob_cleanup(&dirJob);
        browseIO_delete(ctx);
    }
    std::string put(const std::string &name, const std::string &content)
    {
        std::string p = folder + "/" + name;
        testsupport::writeFile(p, content);
        return p;
    }
    std::string put(const std::string &name, const std::vector<unsigned char> &content)
    {
        std::string p = folder + "/" + name;
        testsupport::writeFile(p, content);
        return p;
    }
    std::string mkdir(const std::string &relative)
    {
        std::string p = folder + "/" + relative;
        ::mkdir(p.c_str(), 0700);
        return p;
    }
    int list(int flags = 0, const std::string &where = "")
    {
        // Cleared first, so that a listing which sets no table does not leave the pointer of the
        // one before.
        table = nullptr;
        browseIOLoadDirJob_loadImageIcons(&dirJob, &job, where.empty() ? folder.c_str() : where.c_str(), &images,
                                          &count, &table, nullptr, flags);
        return count;
    }
    // The answer points into images and is good only until release(). Entries without a name are
    // passed over; an unknown name gives nullptr.
    const imageInfo *find(const std::string &name) const
    {
        for (int i = 0; i < count; i++)
            if (images[i].name && name == images[i].name)
                return images + i;
        return nullptr;
    }
    // Resetting the pointer and the count lets the destructor call this again after a test has
    // done so itself.
    void release()
    {
        for (int i = 0; i < count; i++)
            freeImageI(images + i);
        free(images);
        images = nullptr;
        count = 0;
    }
    // Files in the cache's sub-folders.
    std::vector<std::string> cacheFiles() const;
    std::string cacheFileOf(const std::string &key) const
    {
        // 32 hex digits, one '/' and the ending zero fill the 34 bytes exactly.
        char rel[34];
        insertHexDir(md5string(key.c_str(), key.size()), rel);
        return home.cache() + "/" + rel;
    }

    FreshDataHome home;
    testsupport::TempDir dir;
    std::string folder; // no trailing '/'
    BrowseIO *ctx;
    BrowseIOLoadDirJob dirJob;
    BrowseIOLoadJob job;
    imageInfo *images = nullptr;
    int count = 0;
    directoryInfo *table = nullptr;
};

// Sets a file's modification time, seconds from now.
void setAge(const std::string &path, long secondsAgo);
