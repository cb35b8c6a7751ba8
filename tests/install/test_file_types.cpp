// The file types the package gives the desktop, as the system's MIME
// database reads them: each is told the way the loaders tell the format,
// and none claims the common files that share a suffix with one.
#include "Fixtures.h"
#include "kload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// The loaders and the type each one's files get.
const QMap<int, QString>& loaderTypes()
{
    static const QMap<int, QString> types = {
        {7, "application/x-sophis-card"},   {8, "application/x-sophis-image"},
        {9, "application/x-bonas-ep"},      {67, "application/x-bonas-ep"},
        {10, "application/x-schleicher"},   {11, "application/x-selvik-weave"},
        {13, "application/x-staubli-jc4"},  {61, "application/x-staubli-jc4"},
        {14, "application/x-staubli-jc3"},  {15, "application/x-staubli-jc5"},
        {19, "application/x-grosse-wea"},   {21, "application/x-staubli-db1"},
        {22, "text/x-wif"},                 {26, "application/x-qte"},
        {33, "application/x-sophis-weave"}, {34, "application/x-vamatex-pid"},
        {35, "application/x-vamatex-piw"},  {39, "application/x-sulzer-uwf"},
        {40, "application/x-selvik-drape"}, {41, "application/x-selvik-fabric"},
        {43, "application/x-staubli-zc5"},  {44, "application/x-qtz"},
        {47, "application/x-css-apf"},      {51, "application/x-takemura-cgs"},
        {52, "application/x-nissan-nax"},   {54, "application/x-zhu-pat"},
        {59, "application/x-nedgraphics-des"}, {69, "application/x-photoshop-acb"},
        {71, "application/x-act-wjl"},      {73, "application/x-cpmld"},
        {74, "application/x-adobe-ase"},    {77, "application/x-bonas-harness+xml"},
    };
    return types;
}
// Palettes: JASC or GIMP by their first line.
const QStringList paletteTypes = {"application/x-jasc-palette", "application/x-gimp-palette"};

struct TypeEntry {
    bool magic = false;
    bool rootXml = false;
    QList<QPair<QString, int>> globs; // pattern, weight
};

QString sourceDir()
{
    return qEnvironmentVariable("DESSINOVA_SOURCE_DIR");
}

QMap<QString, TypeEntry> declaredTypes()
{
    QFile f(sourceDir() + "/desktop/dessinova6-textile.xml");
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    QXmlStreamReader xml(&f);
    QMap<QString, TypeEntry> types;
    QString current;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("mime-type")) {
            current = a.value("type").toString();
            types[current];
        } else if (xml.name() == QLatin1String("magic")) {
            types[current].magic = true;
        } else if (xml.name() == QLatin1String("root-XML")) {
            types[current].rootXml = true;
        } else if (xml.name() == QLatin1String("glob")) {
            const int weight = a.hasAttribute("weight") ? a.value("weight").toInt() : 50;
            types[current].globs << qMakePair(a.value("pattern").toString(), weight);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return types;
}

bool isOurs(const QString& type)
{
    return declaredTypes().contains(type);
}

class FileTypes : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QString typeOf(const QString& path) { return db.mimeTypeForFile(path).name(); }

    QTemporaryDir files;
    QMimeDatabase db;
};

} // namespace

// Every declared type is a loader's, every loader's type is declared; a
// suffix names a type only where the loaders go by that suffix, and a type
// known by its suffix alone weighs less than the system's own types.
TEST_F(FileTypes, DeclaredTypesAreTheLoadersOwn)
{
    const QMap<QString, TypeEntry> declared = declaredTypes();
    QSet<QString> expected(paletteTypes.begin(), paletteTypes.end());
    for (const QString& t : loaderTypes())
        expected << t;
    QStringList wanted = expected.values(), have = declared.keys();
    wanted.sort();
    EXPECT_EQ(have.join(' ').toStdString(), wanted.join(' ').toStdString());

    for (auto it = declared.begin(); it != declared.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        for (const auto& glob : it->globs) {
            ASSERT_TRUE(glob.first.startsWith("*.")) << glob.first.toStdString();
            // bytes no signature has: the suffix alone decides
            const int loader =
                returnLoaderFunctions(KLOAD_DETECT, QFile::encodeName(write("x" + glob.first.mid(1), QByteArray(16, '\x11'))));
            EXPECT_EQ(loaderTypes().value(loader).toStdString(), it.key().toStdString())
                << glob.first.toStdString() << " -> " << loader;
            if (!it->magic && !it->rootXml)
                EXPECT_LT(glob.second, 50) << glob.first.toStdString();
        }
        EXPECT_TRUE(it->magic || it->rootXml || !it->globs.isEmpty());
    }
}

// The fixture files of every format the desktop knows map to its type: by
// their first bytes, whatever their name, where the loaders tell them so;
// by their name where the type has the suffix. A suffix another type of the
// system has (a GIMP pattern's .pat) leaves the name to that type.
TEST_F(FileTypes, FixturesOfEachFormatMapToItsType)
{
    const QMap<QString, TypeEntry> declared = declaredTypes();
    QSet<QString> seen;
    int n = 0;
    for (const fixtures::Fixture& fx : fixtures::all()) {
        if (!loaderTypes().contains(fx.loader) && fx.loader != 64)
            continue;
        SCOPED_TRACE(fx.name);
        const QString name = QString::fromStdString(fx.name);
        const fixtures::Bytes bytes = fx.make();
        const QByteArray data(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
        const QString named = write(name, data);
        const QString bare = write(QString("bare-%1").arg(++n), data);
        const QStringList wanted = fx.loader == 64 ? paletteTypes : QStringList{loaderTypes()[fx.loader]};

        bool byName = false, othersName = false;
        for (const QMimeType& t : db.mimeTypesForFileName(name)) {
            byName = byName || wanted.contains(t.name());
            othersName = othersName || !isOurs(t.name());
        }
        // Told by content: the loaders' detection does without the name, or
        // goes by the name to a loader that checks the signature the type
        // has (the palette loader also reads bare colour lists).
        const TypeEntry entry = declared.value(wanted.first());
        const bool signature = entry.magic || entry.rootXml;
        const bool byContent = returnLoaderFunctions(KLOAD_DETECT, QFile::encodeName(bare)) == fx.loader ||
                               (signature && fx.loader != 64 && returnLoaderFunctions(KLOAD_DETECT, QFile::encodeName(named)) == fx.loader);
        if (byContent && signature) {
            EXPECT_TRUE(wanted.contains(typeOf(bare))) << typeOf(bare).toStdString();
            seen << typeOf(bare);
        }
        if (byName || (byContent && !othersName)) {
            EXPECT_TRUE(wanted.contains(typeOf(named))) << typeOf(named).toStdString();
            seen << typeOf(named);
        }
    }
    // The harness file the detection tells from other XML by its first
    // line; the fixtures' harness files are read by choice of loader.
    const QByteArray harness = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HarnessInfo version=\"2.0\">\n</HarnessInfo>\n";
    const QString harnessFile = write("harness", harness);
    EXPECT_EQ(returnLoaderFunctions(KLOAD_DETECT, QFile::encodeName(harnessFile)), 77);
    EXPECT_EQ(typeOf(harnessFile).toStdString(), "application/x-bonas-harness+xml");
    seen << typeOf(harnessFile);
    // Every declared type met a file of its own.
    for (const QString& t : declared.keys())
        EXPECT_TRUE(seen.contains(t)) << "no fixture of " << t.toStdString();
}

// Files of other programs whose names end like a textile format's.
TEST_F(FileTypes, CommonFilesKeepTheirOwnTypes)
{
    // A GIMP pattern: header size, version, width, height, bytes per
    // pixel, "GPAT", the name, then the pixels.
    QByteArray gimpPattern;
    for (quint32 v : {30u, 1u, 1u, 1u, 1u})
        gimpPattern += QByteArray::fromHex(QByteArray::number(v, 16).rightJustified(8, '0'));
    gimpPattern += "GPATbrush\0\x80";
    // An Aseprite sprite: file size, then 0xA5E0, little-endian.
    const QByteArray sprite = QByteArray::fromHex("80000000e0a5010010001000080000000000");
    const struct {
        const char* name;
        QByteArray bytes;
        const char* type; // what the system says, or null for "not ours"
    } cases[] = {
        {"nginx.pid", "1234\n", "text/plain"},
        {"notes.jc5", "Loom notes for the new card set.\n", "text/plain"},
        {"notes.des", "Design notes, second draft.\n", "text/plain"},
        {"COPYING.gpl", "GNU GENERAL PUBLIC LICENSE\nVersion 3\n", "text/plain"},
        {"brush.pat", gimpPattern, "image/x-gimp-pat"},
        {"slides.sti", QByteArray("PK\3\4\x14\0\0\0\0\0", 10) + "mimetypeapplication/vnd.sun.xml.impress", nullptr},
        {"sprite.ase", sprite, nullptr},
        {"colours.aco", QByteArray("\0\1\0\2\0\0\xff\xff\0\0\0\0\0\0", 14), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString type = typeOf(write(c.name, c.bytes));
        EXPECT_FALSE(isOurs(type)) << type.toStdString();
        if (c.type)
            EXPECT_EQ(type.toStdString(), c.type);
    }
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // The system's MIME database with our types added, compiled into one
    // database by the system's own tool as installing the package does, in
    // a private data folder the desktop's readers are pointed at alone.
    QTemporaryDir data;
    const QString packages = data.filePath("share/mime/packages");
    bool laidOut = data.isValid() && QDir().mkpath(packages) &&
                   QFile::copy(sourceDir() + "/desktop/dessinova6-textile.xml", packages + "/dessinova6-textile.xml");
    const QDir system("/usr/share/mime/packages", "*.xml");
    for (const QString& name : system.entryList(QDir::Files))
        laidOut = laidOut && QFile::copy(system.filePath(name), packages + "/" + name);
    if (!laidOut || system.isEmpty()) {
        fprintf(stderr, "cannot lay out the MIME folder (shared-mime-info)\n");
        return 1;
    }
    qputenv("PKGSYSTEM_ENABLE_FSYNC", "0"); // a throw-away folder
    if (QProcess::execute("update-mime-database", {data.filePath("share/mime")}) != 0) {
        fprintf(stderr, "update-mime-database failed (shared-mime-info)\n");
        return 1;
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.filePath("home")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(data.filePath("share")));
    return RUN_ALL_TESTS();
}
