// Vector documents and Photoshop files through the configured converter.
#include "archive_support.h"

#include <unistd.h>

using namespace archivetest;
using archivefx::psdHeader;

namespace {

// Loads vector documents and Photoshop files through an external converter whose PNG output
// becomes the picture. The Converter fixture steers a fake program through FAKE_TOOL_ environment
// variables, and its argument log shows whether and how it ran. Icon mode goes by the file suffix
// and a Photoshop probe by the header, both without a run, while vector probes and full loads of
// either kind do start it. The environment and the current directory belong to the whole process,
// so the tests put them back before they end.
const int kVector = 60, kPsd = 76;

Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// fake_tool as the converter: it logs its arguments and copies a PNG to its last one.
struct Converter {
    // The order of the members matters: log and png are paths inside side, so side must be
    // declared before them. The destructor body clears the variables before the members go, so
    // none of them is left naming a path in a removed folder.
    Env env{"unzip", FAKE_TOOL};
    TempDir side;
    std::string log = side.file("args.log");
    std::string png = side.file("page.png");
    explicit Converter(const char *pngFixture = "rgb8.png")
    {
        EXPECT_TRUE(testsupport::writeFile(png, fixtures::make(pngFixture)));
        setenv("FAKE_TOOL_LOG", log.c_str(), 1);
        setenv("FAKE_TOOL_COPY", png.c_str(), 1);
        // A status left set from elsewhere would make the converter fail in tests that expect it
        // to work, so it is cleared even though nothing here sets it.
        unsetenv("FAKE_TOOL_STATUS");
    }
    ~Converter()
    {
        unsetenv("FAKE_TOOL_LOG");
        unsetenv("FAKE_TOOL_COPY");
        unsetenv("FAKE_TOOL_STATUS");
    }
    bool ran() const { return exists(log); }
    // Needed between loads in one test: a log kept from the previous run would make ran() and the
    // argument checks answer for the wrong load.
    void forget() const { remove(log.c_str()); }
};

TEST(VectorPreview, SuffixesInIconMode)
{
    Converter conv;
    TempDir dir;
    // The files all hold the same PDF text, so the suffix alone decides: a.eps passes here, while
    // NothingRunsForOtherFiles expects an .eps with PDF text to be refused in modes 0 and 1. Case
    // is ignored and the whole suffix must match, so a.svgzz and a.pdfx fail although they begin
    // like accepted ones.
    struct Case {
        const char *name;
        int status;
    } cases[] = {{"a.pdf", KLOAD_OK},  {"a.PDF", KLOAD_OK},  {"a.eps", KLOAD_OK},  {"a.Svg", KLOAD_OK},
                 {"a.SVGZ", KLOAD_OK}, {"a.ps", KLOAD_NOT_FORMAT}, {"a.svgzz", KLOAD_NOT_FORMAT},
                 {"a.pdfx", KLOAD_NOT_FORMAT}, {"a.ai", KLOAD_NOT_FORMAT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Step s(kVector, put(dir, c.name, text("%PDF-1.4\n")), KLOAD_MODE_VECTOR_PREVIEW);
        ASSERT_EQ(s.status, c.status);
        if (s.status != KLOAD_OK)
            continue;
        EXPECT_EQ(s.type, KLOAD_TYPE_RGB);
        // Success in icon mode comes without a size, because no page has been converted; callers
        // must accept 0 by 0 here.
        EXPECT_EQ(s.width, 0);
        EXPECT_EQ(s.height, 0);
        EXPECT_EQ(s.xres, 0);
        EXPECT_EQ(s.mulX, 1);
        EXPECT_EQ(s.bottomUp, 0);
        EXPECT_EQ(s.firstPart, 1);
        EXPECT_STREQ(s.description, " ");
        getEndLoad()();
    }
    EXPECT_FALSE(conv.ran());
}

TEST(VectorPreview, ConvertedPageLoadsAsPng)
{
    Converter conv("pal8.png");
    TempDir dir;
    // The reference is the same PNG loaded directly by loader 2, so the comparisons below need no
    // fixed sizes or pixels.
    Load direct = loadPath(2, conv.png, 1, 1, KLOAD_TYPE_RGBA);
    ASSERT_EQ(direct.status, KLOAD_OK);
    // The beginning of a file is enough to pass the content check. Besides the plain forms there
    // is the binary DOS EPS signature, an SVG with a UTF-8 byte order mark and white space before
    // its tag, and a gzip signature for .SVGZ.
    struct Case {
        const char *name;
        Bytes head;
    } cases[] = {{"a.pdf", text("%PDF-1.7\n")},
                 {"b.eps", text("%!PS-Adobe-3.0 EPSF-3.0\n")},
                 {"c.eps", Bytes{0xC5, 0xD0, 0xD3, 0xC6, 0, 0, 0, 0}},
                 {"d.svg", text("\xEF\xBB\xBF \n\t<svg xmlns='http://www.w3.org/2000/svg'/>")},
                 {"e.SVGZ", Bytes{0x1F, 0x8B, 8, 0, 0, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string src = put(dir, c.name, c.head);
        for (int mode : {0, 1}) {
            conv.forget();
            Load l = loadPath(kVector, src, mode);
            ASSERT_EQ(l.status, KLOAD_OK);
            EXPECT_EQ(l.type, direct.type);
            EXPECT_EQ(l.width, direct.width);
            EXPECT_EQ(l.height, direct.height);
            EXPECT_EQ(l.description, " ");
            // Mode 0 runs the converter too, as the log shows, since the size comes from the
            // converted page. Pixels and colour map are compared for the full load; the map is 256
            // entries of 3 bytes, 768 in total.
            if (mode == 1) {
                EXPECT_EQ(l.pixels, direct.pixels);
                EXPECT_EQ(0, std::memcmp(l.cmap, direct.cmap, 768));
            }
            std::vector<std::string> args = loggedArgs(conv.log);
            ASSERT_EQ(args.size(), 3u);
            // In ImageMagick's file syntax [0] selects the first page, so a document of many pages
            // still gives one picture.
            EXPECT_EQ(args[1], src + "[0]");
            EXPECT_EQ(args[2].compare(0, conv.env.tmp.path().size(), conv.env.tmp.path()), 0) << args[2];
            EXPECT_EQ(entriesBelow(conv.env.tmp.path()), 0);
        }
    }
}

// A converter that leaves scratch files in its TMPDIR (ImageMagick leaves a
// link to each SVG it reads) leaves them in the load's own folder, which goes
// with the load, and never in the temporary folder of the user's session.
TEST(VectorPreview, TheConvertersScratchFilesGoWithItsFolder)
{
    Converter conv;
    TempDir dir, session;
    const char *before = getenv("TMPDIR");
    // setenv may invalidate the pointer getenv returned, so the text is copied first. Afterwards
    // the pointer serves just to tell whether TMPDIR was set at all.
    const std::string saved = before ? before : "";
    setenv("TMPDIR", session.path().c_str(), 1);
    setenv("FAKE_TOOL_SCRATCH", "1", 1);
    const std::string src = put(dir, "a.svg", text("<svg xmlns='http://www.w3.org/2000/svg'/>"));
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(loadPath(kVector, src, mode).status, KLOAD_OK);
        // The two counts check different things: the first that no scratch file went to the
        // session's folder, the second that the load's own folder was removed with whatever the
        // converter left in it.
        EXPECT_EQ(entriesBelow(session.path()), 0);
        EXPECT_EQ(entriesBelow(conv.env.tmp.path()), 0);
    }
    unsetenv("FAKE_TOOL_SCRATCH");
    before ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
}

TEST(VectorPreview, NothingRunsForOtherFiles)
{
    Converter conv;
    TempDir dir;
    // Content has to agree with the suffix: PDF text in an .eps, a tag without its opening
    // bracket, uncompressed SVG in an .svgz and an empty file are all refused before the converter
    // is started.
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {{"x.pdf", text("just some text\n")},
                 {"x.eps", text("%PDF-1.4")},
                 {"x.svg", text("svg>")},
                 {"x.svgz", text("<svg/>")},
                 {"empty.pdf", {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int mode : {0, 1})
            EXPECT_EQ(loadPath(kVector, put(dir, c.name, c.file), mode).status, KLOAD_NOT_FORMAT);
    }
    // Not a Photoshop file, through the Photoshop loader in every mode.
    for (int mode : {0, 1, 2})
        EXPECT_EQ(loadPath(kPsd, put(dir, "x.psd", text("%PDF-1.4\n")), mode).status, KLOAD_NOT_FORMAT);
    EXPECT_FALSE(conv.ran());
}

TEST(VectorPreview, NoCommandRefusesEverything)
{
    Env env;
    TempDir dir;
    for (const char *cmd : {static_cast<const char *>(nullptr), ""}) {
        llibSetVectorPreviewCommand(cmd);
        // The files are well formed, so the refusal comes from the missing command. That holds
        // even for the Photoshop probe in mode 0, which would not have run the converter anyway.
        for (int mode : {0, 1, 2}) {
            SCOPED_TRACE(mode);
            EXPECT_EQ(loadPath(kVector, put(dir, "a.pdf", text("%PDF-1.4\n")), mode).status, KLOAD_NOT_FORMAT);
            EXPECT_EQ(loadPath(kVector, put(dir, "a.svg", text("<svg/>")), mode).status, KLOAD_NOT_FORMAT);
            EXPECT_EQ(loadPath(kPsd, put(dir, "a.psd", psdHeader(1, 3, 10, 10, 8, 3)), mode).status,
                      KLOAD_NOT_FORMAT);
        }
    }
}

TEST(VectorPreview, ConverterFailures)
{
    Converter conv;
    TempDir dir;
    std::string src = put(dir, "a.pdf", text("%PDF-1.4\n"));
    // The PNG is still copied at this point, so the refusal is due to the exit status alone. This
    // check must come before the PNG is overwritten below.
    setenv("FAKE_TOOL_STATUS", "1", 1);
    EXPECT_EQ(loadPath(kVector, src).status, KLOAD_NOT_FORMAT);
    unsetenv("FAKE_TOOL_STATUS");
    // A "PNG" that is none, and no output at all.
    ASSERT_TRUE(testsupport::writeFile(conv.png, text("not a png")));
    EXPECT_EQ(loadPath(kVector, src).status, KLOAD_NOT_FORMAT);
    unsetenv("FAKE_TOOL_COPY");
    EXPECT_EQ(loadPath(kVector, src, 0).status, KLOAD_NOT_FORMAT);
    llibSetVectorPreviewCommand("/nonexistent/converter");
    EXPECT_EQ(loadPath(kVector, src).status, KLOAD_NOT_FORMAT);
    // Four loads have failed in different ways by now, and none may leave its working files
    // behind.
    EXPECT_EQ(entriesBelow(conv.env.tmp.path()), 0);
}

TEST(VectorPreview, HostileNameIsOneArgument)
{
    Converter conv;
    TempDir dir;
    // With a null buffer glibc allocates the result, hence the free at the end. The relative name
    // below needs the changed directory, which must be restored before dir is deleted.
    char *cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string name = "a\"; touch X; \".pdf";
    put(dir, name, text("%PDF-1.4\n"));
    Load l = loadPath(kVector, name);
    EXPECT_EQ(l.status, KLOAD_OK);
    std::vector<std::string> args = loggedArgs(conv.log);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[1], dir.path() + name + "[0]"); // made absolute for the converter
    // Had a shell interpreted the name, touch would have created X in the directory it ran in.
    // Both likely places are checked: the current directory and the converter's temporary folder.
    EXPECT_FALSE(exists(dir.file("X")));
    EXPECT_FALSE(exists(conv.env.tmp.file("X")));
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
}

TEST(Photoshop, HeaderProbe)
{
    Converter conv;
    TempDir dir;
    // The psdHeader arguments are version, channels, height, width, depth and colour mode. The
    // rows sit on both sides of each limit: 30000 for version 1, 262140 for version 2, and 1 to 56
    // channels. Accepted files report RGBA except 8-bit indexed and 1-bit bitmap; the type in
    // refused rows is not compared.
    struct Case {
        const char *what;
        Bytes header;
        int status;
        unsigned char type;
    } cases[] = {
        {"v1 width 30000", psdHeader(1, 3, 10, 30000, 8, 3), KLOAD_OK, KLOAD_TYPE_RGBA},
        {"v1 width 30001", psdHeader(1, 3, 10, 30001, 8, 3), KLOAD_NOT_FORMAT, 0},
        {"v1 height 30001", psdHeader(1, 3, 30001, 10, 8, 3), KLOAD_NOT_FORMAT, 0},
        {"v2 width 262140", psdHeader(2, 3, 10, 262140, 8, 3), KLOAD_OK, KLOAD_TYPE_RGBA},
        {"v2 width 262141", psdHeader(2, 3, 10, 262141, 8, 3), KLOAD_NOT_FORMAT, 0},
        {"8-bit indexed", psdHeader(1, 1, 10, 10, 8, 2), KLOAD_OK, KLOAD_TYPE_CMAP},
        {"1-bit bitmap", psdHeader(1, 1, 10, 10, 1, 0), KLOAD_OK, KLOAD_TYPE_BILEVEL},
        {"16-bit RGB", psdHeader(1, 3, 10, 10, 16, 3), KLOAD_OK, KLOAD_TYPE_RGBA},
        {"8-bit CMYK", psdHeader(1, 4, 10, 10, 8, 4), KLOAD_OK, KLOAD_TYPE_RGBA},
        {"16-bit indexed", psdHeader(1, 1, 10, 10, 16, 2), KLOAD_OK, KLOAD_TYPE_RGBA},
        {"multichannel", psdHeader(1, 3, 10, 10, 8, 7), KLOAD_NOT_FORMAT, 0},
        {"colour mode 10", psdHeader(1, 3, 10, 10, 8, 10), KLOAD_NOT_FORMAT, 0},
        {"56 channels", psdHeader(1, 56, 10, 10, 8, 3), KLOAD_OK, KLOAD_TYPE_RGBA},
        {"57 channels", psdHeader(1, 57, 10, 10, 8, 3), KLOAD_NOT_FORMAT, 0},
        {"no channels", psdHeader(1, 0, 10, 10, 8, 3), KLOAD_NOT_FORMAT, 0},
        {"depth 4", psdHeader(1, 3, 10, 10, 4, 3), KLOAD_NOT_FORMAT, 0},
        {"version 3", psdHeader(3, 3, 10, 10, 8, 3), KLOAD_NOT_FORMAT, 0},
        {"height 0", psdHeader(1, 3, 0, 10, 8, 3), KLOAD_NOT_FORMAT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load l = loadPath(kPsd, put(dir, "h.psd", c.header), 0);
        ASSERT_EQ(l.status, c.status);
        if (c.status != KLOAD_OK)
            continue;
        EXPECT_EQ(l.type, c.type);
        EXPECT_EQ(l.description, " ");
        EXPECT_EQ(l.xres, 0);
        EXPECT_EQ(l.bottomUp, 0);
    }
    // Only the low 24 bits of height and width count; byte 14 and 18 are not looked at.
    Bytes high = psdHeader(1, 3, 0x7F000123, 0x01000045, 8, 3);
    Load l = loadPath(kPsd, put(dir, "high.psd", high), 0);
    ASSERT_EQ(l.status, KLOAD_OK);
    // 0x7F000123 reduces to 0x123, or 291, and 0x01000045 to 0x45, or 69. Taken whole, both would
    // exceed the version 1 limit and the file would be refused.
    EXPECT_EQ(l.height, 0x123);
    EXPECT_EQ(l.width, 0x45);
    // Signature, version high byte and reserved bytes.
    for (size_t at : {size_t(0), size_t(4), size_t(6), size_t(11)}) {
        Bytes b = psdHeader(1, 3, 10, 10, 8, 3);
        b[at] ^= 1;
        EXPECT_EQ(loadPath(kPsd, put(dir, "bad.psd", b), 0).status, KLOAD_NOT_FORMAT) << at;
    }
    EXPECT_FALSE(conv.ran()); // a probe reads the header itself
}

TEST(Photoshop, FullLoadConverts)
{
    Converter conv("rgba8.png");
    TempDir dir;
    Load direct = loadPath(2, conv.png, 1, 1, KLOAD_TYPE_RGBA);
    // The header describes an 8-bit indexed image, which a probe reports as CMAP, while the
    // converter delivers rgba8.png. A type wrongly taken from the header would therefore show
    // below.
    std::string src = put(dir, "a.psd", psdHeader(1, 1, 10, 10, 8, 2));
    for (int mode : {1, 2}) {
        conv.forget();
        Load l = loadPath(kPsd, src, mode);
        ASSERT_EQ(l.status, KLOAD_OK);
        EXPECT_TRUE(conv.ran());
        EXPECT_EQ(l.type, direct.type); // the picture's, not the header's
        EXPECT_EQ(l.width, direct.width);
        EXPECT_EQ(l.pixels, direct.pixels);
        EXPECT_EQ(entriesBelow(conv.env.tmp.path()), 0);
    }
    // After the load the Photoshop callbacks are current again.
    returnLoaderFunctions(kPsd, src.c_str());
    // The pointer is fetched before the step, while the Photoshop callbacks are known to be
    // current. Reading the converted PNG inside the step must not leave another loader's band
    // function in place, or the caller would read rows through the wrong one.
    LoadBandFunc band = getLoadBand();
    Step s(kPsd, src, 1);
    ASSERT_EQ(s.status, KLOAD_OK);
    EXPECT_EQ(getLoadBand(), band);
    getEndLoad()();
}

TEST(Photoshop, RealFiles)
{
    // The shared test data lies beside the clone (or two levels up from a worktree).
    std::string folder = testsupport::sourceDir() + "/../shared/testdata/psd/";
    if (!exists(folder))
        folder = testsupport::sourceDir() + "/../../shared/testdata/psd/";
    if (!exists(folder))
        GTEST_SKIP() << "no shared test data beside " << testsupport::sourceDir();
    Converter conv;
    // Types are compared as plain numbers. The 1-bit bitmap (0) and the 8-bit indexed file (1) are
    // the accepted ones that differ from 7, in line with the table in HeaderProbe.
    struct Case {
        const char *name;
        int width, height;
        int type; // -1: refused
    } cases[] = {
        {"0layers_tblocks.psd", 150, 150, 7},      {"16bit5x5.psd", 5, 5, 7},
        {"1layer.psd", 101, 55, 7},                {"2layers.psd", 101, 55, 7},
        {"32bit5x5.psb", 5, 5, 7},                 {"32bit5x5.psd", 5, 5, 7},
        {"4x4_16bit_cmyk.psd", 4, 4, 7},           {"4x4_16bit_grayscale.psd", 4, 4, 7},
        {"4x4_16bit_lab.psd", 4, 4, 7},            {"4x4_16bit_multichannel.psd", 0, 0, -1},
        {"4x4_1bit_bitmap.psd", 4, 4, 0},          {"4x4_32bit_grayscale.psd", 4, 4, 7},
        {"4x4_32bit_rgb.psd", 4, 4, 7},            {"4x4_8bit_cmyk.psd", 4, 4, 7},
        {"4x4_8bit_duotone.psd", 4, 4, 7},         {"4x4_8bit_grayscale.psd", 4, 4, 7},
        {"4x4_8bit_index_color.psd", 4, 4, 1},     {"4x4_8bit_lab.psd", 4, 4, 7},
        {"4x4_8bit_rgb.psd", 4, 4, 7},             {"4x4_8bit_rgba.psd", 4, 4, 7},
        {"cactus_top.psd", 16, 16, 7},             {"group.psd", 32, 32, 7},
        {"transparentbg-gimp.psd", 40, 40, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load l = loadPath(kPsd, folder + c.name, 0);
        if (c.type < 0) {
            EXPECT_EQ(l.status, KLOAD_NOT_FORMAT);
            continue;
        }
        ASSERT_EQ(l.status, KLOAD_OK);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
        EXPECT_EQ(l.type, c.type);
    }
    EXPECT_FALSE(conv.ran());
}

} // namespace
