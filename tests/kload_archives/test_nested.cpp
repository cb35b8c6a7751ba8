// The nested load's own rules: one at a time per thread, and its default steps.
#include "nested_p.h"

#include "fx_archives.h"
#include "load_harness.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Tests the load that runs inside another loader's load: it reads a picture through begin, band
// and end steps and keeps the result in the thread's NestedState until releaseDrape(). A begin
// step with the signature of the default one starts a second load while the first is under way, to
// show that it is refused. These three variables carry the path into that step and its findings
// out, since the step has no parameter for them.
std::string innerPath;
// This and the text below start with values that the test does not accept, so a begin step that
// never ran is noticed.
int innerStatus = -1;
std::string innerProbe = "unset";

// A begin step that tries to start another nested load while the first runs.
int beginNestedAgain(unsigned char type, int width, int height, int xres, int yres, int mulX, int mulY,
                     unsigned char bottomUp, unsigned char *cmap, unsigned char **rows, int *stride, int *rowsPerBand)
{
    innerStatus = loadNestedImage(innerPath.c_str(), nestedBeginDefault, nestedBandDefault, nestedEndDefault,
                                  KLOAD_TYPE_RGBA, 0);
    int w = 0, h = 0;
    unsigned char first = 0;
    innerProbe = probeNestedImage(innerPath.c_str(), &w, &h, &first, 0);
    // Going on to the default step lets the outer load finish normally after the refused attempts.
    return nestedBeginDefault(type, width, height, xres, yres, mulX, mulY, bottomUp, cmap, rows, stride, rowsPerBand);
}

TEST(NestedLoad, OneAtATime)
{
    testsupport::TempDir dir;
    innerPath = dir.file("a.png");
    ASSERT_TRUE(testsupport::writeFile(innerPath, fixtures::make("rgb8.png")));
    // The outer load runs on the same thread, so its busy mark is what the inner calls meet.
    int status = loadNestedImage(innerPath.c_str(), beginNestedAgain, nestedBandDefault, nestedEndDefault,
                                 KLOAD_TYPE_RGBA, 1);
    EXPECT_EQ(status, KLOAD_OK);
    EXPECT_EQ(innerStatus, KLOAD_BUSY);
    // The probe reports through its text and has no status, so an empty string stands for the
    // refusal.
    EXPECT_EQ(innerProbe, "");
    // The outer load finished and freed the thread for the next one.
    EXPECT_EQ(nestedState()->busy, 0);
    EXPECT_EQ(loadNestedImage(innerPath.c_str(), nestedBeginDefault, nestedBandDefault, nestedEndDefault,
                              KLOAD_TYPE_RGBA, 0),
              KLOAD_OK);
    Load direct = loadPath(2, innerPath, 1, 1, KLOAD_TYPE_RGBA);
    const NestedState *s = nestedState();
    // The sizes must match before the memory comparison, which reads as many bytes as the direct
    // load delivered.
    ASSERT_EQ(s->width, direct.width);
    ASSERT_EQ(s->height, direct.height);
    EXPECT_EQ(s->stride, direct.stride);
    EXPECT_EQ(0, std::memcmp(s->rows, direct.pixels.data(), direct.pixels.size()));
    // The rows outlive the load itself and are freed by this call, which also clears the pointer.
    releaseDrape();
    EXPECT_EQ(nestedState()->rows, nullptr);
}

TEST(NestedLoad, Failures)
{
    testsupport::TempDir dir;
    // Each failed load prints a line. The capture ends before the probes, so exactly the two lines
    // of the two loads are expected, in call order.
    testing::internal::CaptureStdout();
    EXPECT_EQ(loadNestedImage(dir.file("none.png").c_str(), nestedBeginDefault, nestedBandDefault,
                              nestedEndDefault, KLOAD_TYPE_RGBA, 0),
              KLOAD_CANNOT_OPEN);
    std::string jpeg = dir.file("a.jpg");
    ASSERT_TRUE(testsupport::writeFile(jpeg, fixtures::make("rgb.jpg")));
    // PNG alone does not take a JPEG file.
    EXPECT_EQ(loadNestedImage(jpeg.c_str(), nestedBeginDefault, nestedBandDefault, nestedEndDefault,
                              KLOAD_TYPE_RGBA, 1),
              KLOAD_NOT_FORMAT);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "llib drape load error 3\nllib drape load error 6\n");
    // A failure must clear the mark too, or later loads on this thread would be refused as busy.
    EXPECT_EQ(nestedState()->busy, 0);
    int w = 0, h = 0;
    unsigned char first = 0;
    // With the last argument 1 PNG alone is tried and the JPEG is unknown; with 0 the same file is
    // recognised.
    EXPECT_STREQ(probeNestedImage(jpeg.c_str(), &w, &h, &first, 1), "");
    EXPECT_STRNE(probeNestedImage(jpeg.c_str(), &w, &h, &first, 0), "");
    EXPECT_STREQ(probeNestedImage(dir.path().c_str(), &w, &h, &first, 0), ""); // a folder, ending in '/'
}

} // namespace
