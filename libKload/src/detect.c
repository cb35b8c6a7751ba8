/* Format detection: refused suffixes, header signatures, the suffix map and
 * the fallback; and the per-thread header cache the loaders share. */
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "kl_loader_index.h"
#include "kl_context.h"
#include "kload_p.h"

/* Decides which loader should open a file by combining its name with its first bytes. Refused
   suffixes end the search before the file is read; then the header is fetched through the cache
   and tested for signatures, so content outranks the name. Only when no signature fits do the
   preset suffix, the suffix map and a fixed fallback get their turn. The cache keeps one file per
   state slot, and the size it reports belongs to the last header request, so the size must be
   asked for after the header. */
#define HEADER_SIZE 256

/* ---- header cache ------------------------------------------------------------ */

typedef struct HeaderCache {
    /* Zero-filled past the end of a short file, which lets the signature tests read fixed offsets
       without checking the length. */
    unsigned char header[HEADER_SIZE];
    /* Owned copy of the cached file's path. NULL means that nothing is cached, whatever the other
       fields hold. */
    char *path;
    int size;
    struct timespec time;
    ino_t inode;
} HeaderCache;

/* Frees only what the cache owns beyond its own block; the block itself is left to the owner of
   the state. */
static void releaseCache(void *state)
{
    HeaderCache *c = state;
    free(c->path);
    c->path = NULL;
}

/* Compares nanoseconds too, so a file rewritten within the same second is still noticed where the
   file system records such times. */
static int sameTime(const struct timespec *a, const struct timespec *b)
{
    return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

/* Returns the shared buffer, not a copy: a later call for another path overwrites it, and the
   caller must not free it. NULL means the path is not a readable regular file below the size
   limit, or that memory ran out. */
unsigned char *loadImgCheckHeader(const char *path)
{
    if (!path)
        return NULL;
    HeaderCache *c = kl_state(KL_SLOT_DETECT, sizeof(HeaderCache), releaseCache);
    if (!c)
        return NULL;
    struct stat st;
    int examined = stat(path, &st) == 0;
    /* A file that can no longer be examined keeps its cached header. Otherwise size, modification
       time and inode must all agree; the inode catches another file moved onto the same path. */
    if (c->path && strcmp(path, c->path) == 0) {
        if (!examined)
            return c->header;
        if (st.st_size == c->size && sameTime(&st.st_mtim, &c->time) && st.st_ino == c->inode)
            return c->header;
    }
    /* The buffer is about to change: forget what it held. */
    free(c->path);
    /* Clearing path and size first means every failure below leaves an empty cache, so the next
       call reads again and the reported size is 0. */
    c->path = NULL;
    c->size = 0;
    memset(c->header, 0, sizeof c->header);
    if (!examined || !S_ISREG(st.st_mode) || st.st_size < 0 || (int64_t)st.st_size >= KL_MAX_FILE_SIZE)
        return NULL;
    /* An empty file skips the read but is still cached, with an all-zero header and size 0. */
    if (st.st_size > 0) {
        FILE *f = fopen(path, "rb");
        if (!f)
            return NULL;
        /* A file of 100 bytes asks for 100 and one of 5000 asks for 256, so a smaller count from
           fread is a real failure, such as a file cut short after stat. */
        size_t want = st.st_size < HEADER_SIZE ? (size_t)st.st_size : HEADER_SIZE;
        size_t got = fread(c->header, 1, want, f);
        fclose(f);
        if (got < want) {
            memset(c->header, 0, sizeof c->header);
            return NULL;
        }
    }
    c->path = kl_strdup(path);
    if (!c->path)
        return NULL;
    c->size = (int)st.st_size;
    c->time = st.st_mtim;
    c->inode = st.st_ino;
    return c->header;
}

/* Size of the file whose header was requested last, or 0 when that request failed or no state is
   available. */
int loadImgLastFilesize(void)
{
    HeaderCache *c = kl_state(KL_SLOT_DETECT, sizeof(HeaderCache), releaseCache);
    return c ? c->size : 0;
}

/* ---- tables ---------------------------------------------------------------------- */

/* Suffixes that never name an image (without their dot). */
static const char *const refusedSuffixes[] = {
    "7z", "ai", "gz", "ps", "rm", "sh", "so", "xz",
    "auf", "bak", "bat", "bin", "cgi", "com", "cpp", "css", "csv", "dll", "dmg", "doc", "dtd", "dwg",
    "exe", "flv", "htm", "ico", "iff", "ini", "iso", "jar", "lnk", "mov", "mp3", "mp4", "mpg", "msi",
    "odt", "pkg", "pps", "ppt", "rar", "rpm", "rtf", "sf2", "sql", "srt", "svi", "sys", "tar", "tex",
    "tga", "tmp", "ttf", "txt", "vcf", "vif", "wmv", "xls", "zip",
    "docx", "html", "part", "xlsx",
};

/* Six-character suffixes: index 0 refuses the file, others preset it. */
static const struct {
    /* Written in lower case without the dot, as hasDottedSuffix expects. */
    const char *suffix;
    int index;
} sixLetterSuffixes[] = {
    {"drape", KL_LOADER_Drape},
    {"cpmld", KL_LOADER_CPMLD},
    {"eatpc", 0},
};

static const struct {
    /* Compared with the lowered last three characters of the path, or four when a dot stands
       before them. A two-letter suffix therefore carries its dot: "x.ep" yields ".ep". */
    const char *key;
    int index;
} suffixMap[] = {
    {"gif", KL_LOADER_GIF}, {"png", KL_LOADER_PNG}, {"pcx", KL_LOADER_PCX}, {"jpg", KL_LOADER_JPEG},
    {"jpeg", KL_LOADER_JPEG}, {"tif", KL_LOADER_TIFF}, {"tiff", KL_LOADER_TIFF}, {"webp", KL_LOADER_WebP},
    {".ep", KL_LOADER_Bonas}, {"s01", KL_LOADER_Schleicher}, {"jc4", KL_LOADER_Staubli},
    {"jc3", KL_LOADER_StaubliJC3}, {"jc5", KL_LOADER_StaubliJC5}, {"wea", KL_LOADER_Grosse},
    {"db1", KL_LOADER_1858III}, {"wif", KL_LOADER_WIF}, {"j1p", KL_LOADER_AVLJ1P}, {"bmp", KL_LOADER_BMP},
    {"pun", KL_LOADER_PUN}, {"qte", KL_LOADER_QTE}, {"bbi", KL_LOADER_IAMBBI}, {"dat", KL_LOADER_TakemuraDAT},
    {"dop", KL_LOADER_SometDOP}, {"cop", KL_LOADER_SometCOP}, {"pid", KL_LOADER_VamatexPID},
    {"piw", KL_LOADER_VamatexPIW}, {"mot", KL_LOADER_QTEMOT}, {".dy", KL_LOADER_TongYuanDY},
    {"arm", KL_LOADER_PignoneARM}, {"uwf", KL_LOADER_UWF}, {"drp", KL_LOADER_Drape}, {"upt", KL_LOADER_UPT},
    {"zc5", KL_LOADER_StaubliZC5}, {"qtz", KL_LOADER_QTZ}, {"apf", KL_LOADER_APF}, {"pat", KL_LOADER_NedgraphicsPAT},
    {"des", KL_LOADER_DoWeaveDES}, {"cgs", KL_LOADER_TakemuraCGS}, {"sti", KL_LOADER_MotongSTI},
    {"d00", KL_LOADER_Panter}, {"w00", KL_LOADER_Panter}, {"a00", KL_LOADER_Panter}, {"pdf", KL_LOADER_VectorPreview},
    {"eps", KL_LOADER_VectorPreview}, {"svg", KL_LOADER_VectorPreview}, {"svgz", KL_LOADER_VectorPreview},
    {"oom", KL_LOADER_StaubliJC4loom}, {"wbf", KL_LOADER_WBF}, {".wb", KL_LOADER_WB}, {"pal", KL_LOADER_PAL},
    {"gpl", KL_LOADER_PAL}, {"dis", KL_LOADER_DIS}, {"org", KL_LOADER_ORG}, {"ep_", KL_LOADER_BonasCompressed},
    {"aco", KL_LOADER_PhotoshopACO}, {"acb", KL_LOADER_PhotoshopACB}, {"dp5", KL_LOADER_TsudakomaDP5},
    {"wjl", KL_LOADER_ActWJL}, {"ase", KL_LOADER_PhotoshopASE}, {"ejp", KL_LOADER_EltexEJP}, {"psd", KL_LOADER_PSD},
    {"psb", KL_LOADER_PSD}, {"xml", KL_LOADER_BonasHarnessXML},
};

/* ---- signatures ---------------------------------------------------------------- */

static int startsWith(const unsigned char *h, const char *text)
{
    /* The length comes from strlen, so text must hold no zero byte and must be shorter than the
       header buffer. */
    return memcmp(h, text, strlen(text)) == 0;
}

static int isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

static const char harnessXml[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HarnessInfo version=\"2.0\">";

/* The index of the first signature that matches, or 0. */
static int matchSignature(const unsigned char *h, const char *path, size_t n)
{
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const unsigned char vamatexPid[6] = {0x01, 0x00, 0x00, 0x1C, 0x0C, 0x05};
    static const unsigned char vamatexPiw[6] = {0x02, 0x00, 0x00, 0x1C, 0x0C, 0x05};

    if (startsWith(h, "GIF87a") || startsWith(h, "GIF89a"))
        return KL_LOADER_GIF;
    if (memcmp(h, png, sizeof png) == 0)
        return KL_LOADER_PNG;
    if (h[0] == 0x0A && h[1] <= 5 && h[2] == 1)
        return KL_LOADER_PCX;
    if (h[0] == 0xFF && h[1] == 0xD8)
        return KL_LOADER_JPEG;
    /* Uses memcmp with an explicit length because the signature ends in a zero byte, which
       startsWith would leave untested. */
    if (memcmp(h, "II*\0", 4) == 0)
        return KL_LOADER_TIFF;
    /* Bytes 4 to 7 hold the RIFF chunk size, which varies from file to file, so they are skipped. */
    if (memcmp(h, "RIFF", 4) == 0 && memcmp(h + 8, "WEBP", 4) == 0)
        return KL_LOADER_WebP;
    if (startsWith(h, "@(#)CARDIM..FILE"))
        return KL_LOADER_SophisC;
    if (startsWith(h, "/*DESIGN..FILE*/"))
        return KL_LOADER_SophisI;
    /* A file under 38 bytes cannot match, since the padding makes byte 37 zero. With 38 to 40
       bytes, the padding itself satisfies the test on byte 40. */
    if (h[37] == 'S' && h[40] == 0)
        return KL_LOADER_Schleicher;
    if (startsWith(h, "#BINDING\n"))
        return KL_LOADER_Weave;
    if (h[0] == 'P' && (h[1] == '4' || h[1] == '5' || h[1] == '6'))
        return KL_LOADER_PBM;
    if (h[0] == 0x81 && h[1] == 0xFE)
        return KL_LOADER_StaubliJC5;
    if (h[0] == '[' && tolowerAZ(h[1]) == 'w' && tolowerAZ(h[2]) == 'i' && tolowerAZ(h[3]) == 'f' && h[4] == ']')
        return KL_LOADER_WIF;
    if (startsWith(h, "BM"))
        return KL_LOADER_BMP;
    if (startsWith(h, "@(#)BWEAVE..FILE"))
        return KL_LOADER_SophisW;
    if (memcmp(h, vamatexPid, sizeof vamatexPid) == 0)
        return KL_LOADER_VamatexPID;
    if (memcmp(h, vamatexPiw, sizeof vamatexPiw) == 0)
        return KL_LOADER_VamatexPIW;
    if (h[0] == 'X' && h[1] >= 6 && h[2] == 0 && h[3] == 0)
        return KL_LOADER_PignoneARM;
    if (startsWith(h, "UWFCR2"))
        return KL_LOADER_UWF;
    if (startsWith(h, "#NEW_REGION"))
        return KL_LOADER_Drape;
    if (startsWith(h, "# Fabric"))
        return KL_LOADER_Fabric;
    if (h[0] == 0 && h[1] == 0 && h[4] == 0x20 && h[7] == 0)
        return KL_LOADER_UPT;
    /* The first two bytes mark any gzip stream, so the name must also have a three-letter suffix
       beginning with z. A compressed "x.svgz" fails here, because its fourth character from the
       end is 's', and is left to the suffix map. */
    if (h[0] == 0x1F && h[1] == 0x8B && n >= 4 && path[n - 4] == '.' && tolowerAZ((unsigned char)path[n - 3]) == 'z')
        return KL_LOADER_StaubliZC5;
    if (memcmp(h, "PK\3\4", 4) == 0)
        return KL_LOADER_QTZ;
    if (memcmp(h, "B#\0\0", 4) == 0)
        return KL_LOADER_DoStyle;
    /* Overlaps the earlier test for 'X': 0x15 is at least 6, so a header whose fourth byte is also
       zero has already gone to PignoneARM. */
    if (memcmp(h, "X\x15\0", 3) == 0)
        return KL_LOADER_SMIT;
    /* Byte 4 and bytes 8 to 10 are free; "0010 12.05.98" passes, with digits at 5, 6, 11 and 12
       and a dot at 7. */
    if (startsWith(h, "0010") && isDigit(h[5]) && isDigit(h[6]) && h[7] == '.' && isDigit(h[11]) && isDigit(h[12]))
        return KL_LOADER_DoWeaveDES;
    if (startsWith(h, "CGSII1"))
        return KL_LOADER_TakemuraCGS;
    if (startsWith(h, "patfil"))
        return KL_LOADER_Nissan;
    if (startsWith(h, "TxST"))
        return KL_LOADER_MotongPAT;
    if (startsWith(h, "NIFF"))
        return KL_LOADER_NedgraphicsDES;
    if (startsWith(h, "JASC-PAL") || startsWith(h, "GIMP Palette"))
        return KL_LOADER_PAL;
    if (startsWith(h, "8BCB"))
        return KL_LOADER_PhotoshopACB;
    if (startsWith(h, "wjl&sb"))
        return KL_LOADER_ActWJL;
    /* Must precede the plain XML test below, which is a prefix of this text and would claim these
       files too. */
    if (startsWith(h, harnessXml))
        return KL_LOADER_BonasHarnessXML;
    if (startsWith(h, "<?xml version="))
        return KL_LOADER_PicanolDES;
    if (startsWith(h, "AA Computerized Pattern Maker Data File Ver 1.0"))
        return KL_LOADER_CPMLD;
    if (startsWith(h, "8BPS"))
        return KL_LOADER_PSD;
    return 0;
}

/* ---- detection ------------------------------------------------------------------ */

/* True when path ends in '.' and suffix, the letters compared after lowering. */
static int hasDottedSuffix(const char *path, size_t n, const char *suffix)
{
    /* Only the path is lowered, so suffix must be lower case. The length test comes first to keep
       n - m - 1 from wrapping below zero. */
    size_t m = strlen(suffix);
    if (n < m + 1 || path[n - m - 1] != '.')
        return 0;
    for (size_t i = 0; i < m; i++)
        if (tolowerAZ((unsigned char)path[n - m + i]) != (unsigned char)suffix[i])
            return 0;
    return 1;
}

/* Returns a loader index, -1 for a missing path or one shorter than two characters, or
   KLOAD_NOT_IMAGE for a refused or unusable file. */
int kl_detect_loader(const char *path)
{
    size_t n = path ? strlen(path) : 0;
    if (n <= 1)
        return -1;

    /* Room for four characters and the terminator. "a.jpeg" gives "jpeg" and "a.GIF" gives "gif";
       a path of two or three characters leaves the key empty. */
    char key[5] = "";
    if (n >= 4) {
        size_t k = 0;
        if (n > 4 && path[n - 5] == '.')
            key[k++] = (char)tolowerAZ((unsigned char)path[n - 4]);
        for (size_t i = n - 3; i < n; i++)
            key[k++] = (char)tolowerAZ((unsigned char)path[i]);
        key[k] = '\0';
    }

    /* These suffixes need their own pass because the key is too short for them: "x.drape" would
       give "ape". The preset is only remembered here, so a signature can still overrule it. */
    int preset = 0;
    for (size_t i = 0; i < sizeof sixLetterSuffixes / sizeof sixLetterSuffixes[0]; i++) {
        if (n >= 6 && hasDottedSuffix(path, n, sixLetterSuffixes[i].suffix)) {
            if (sixLetterSuffixes[i].index == 0)
                return KLOAD_NOT_IMAGE;
            preset = sixLetterSuffixes[i].index;
        }
    }

    /* The dot must stand right before the suffix, so "ps" refuses "x.ps" but leaves "x.eps" to the
       later steps. */
    for (size_t i = 0; i < sizeof refusedSuffixes / sizeof refusedSuffixes[0]; i++)
        if (hasDottedSuffix(path, n, refusedSuffixes[i]))
            return KLOAD_NOT_IMAGE;
    /* Unlike the suffixes above, this one is compared with case, and something must precede the
       dot. */
    if (n > 8 && strcmp(path + n - 8, ".desktop") == 0)
        return KLOAD_NOT_IMAGE;

    const unsigned char *h = loadImgCheckHeader(path);
    /* The size is read after the header call, which sets it. Files of 7 bytes or fewer are refused
       whatever their suffix. */
    if (!h || loadImgLastFilesize() <= 7)
        return KLOAD_NOT_IMAGE;

    int found = matchSignature(h, path, n);
    if (found)
        return found;
    if (preset)
        return preset;
    /* An empty key matches nothing and falls through to the default loader. */
    for (size_t i = 0; i < sizeof suffixMap / sizeof suffixMap[0]; i++)
        if (key[0] && strcmp(key, suffixMap[i].key) == 0)
            return suffixMap[i].index;
    return KL_LOADER_SophisI;
}
