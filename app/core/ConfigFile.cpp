/*
 * Keeps the program's settings in one process-wide table indexed by ConfigKey, and moves them
 * between text lines of the form "#NAME=value" and typed values. setConfigDefaults has to run
 * first, since it resets the whole table including the path; readConfigFile then lays the file's
 * lines over the defaults and passes some values on to other libraries. The getters and setters
 * work directly on the table. writeConfigFile merges the table and the window's values into the
 * file under a lock and replaces it by a rename. Further functions derive print commands, language
 * codes, font sizes and date texts from the same table.
 */
#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"

#include "kiconio.h"
#include "kload_settings.h"
#include "kplatform.h"
#include "kprint.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Selects how storeValue parses the text and how formatLine writes it back. A new kind needs a
// case in both, and the two must agree or a saved value will not survive the next start.
enum class Kind { Flag, Int, Pair, Size, Float, Text, Words, Date, Xft, PrintXft };
// No makes writeConfigFile leave the key's existing lines as they are. R and RF are treated alike
// there.
enum class Written { No, R, RF };

struct KeyInfo {
    const char *text; // "#NAME="
    Kind kind;
    Written written;
    const char *defaultText;
};

// A row is found by the numeric value of its ConfigKey, so the rows have to stand in the order of
// the enum. The assertion below checks their number, not their order.
const KeyInfo kKeys[] = {
#define DSN_CONFIG_INFO(name, kind, written, def) {"#" #name "=", Kind::kind, Written::written, def},
    DSN_CONFIG_KEYS(DSN_CONFIG_INFO)
#undef DSN_CONFIG_INFO
};
static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == size_t(ConfigKey::Count), "one row per key");

// Order of the lines of a fresh file.
const ConfigKey kFreshOrder[] = {
    ConfigKey::MESSAGES_FILE, ConfigKey::IMAGE_GRID_VIEW, ConfigKey::IMAGE_GRID_UNIT, ConfigKey::PRINTER_XDPI,
    ConfigKey::PRINTER_YDPI, ConfigKey::PRINTER_TYPE, ConfigKey::PRINT_LEFT_BORDER, ConfigKey::PRINT_UPPER_BORDER,
    ConfigKey::PRINT_WIDTH, ConfigKey::PRINT_HEIGHT, ConfigKey::PRINTER_NAME_PRINTCAP, ConfigKey::PATH_IMAGES,
    ConfigKey::IMAGE_FORMAT, ConfigKey::METRIC_SYSTEM, ConfigKey::FONT_SMALL_PT, ConfigKey::FONT_NORMAL_PT,
    ConfigKey::XFT_STATUS, ConfigKey::FONT_XFT, ConfigKey::FONT_PRINT_XFT, ConfigKey::SCREEN_X_DPI,
    ConfigKey::SCREEN_Y_DPI, ConfigKey::SELECTED_SCREEN, ConfigKey::FIRST_PALETTE_COLOR,
    ConfigKey::IMAGE_MESH_THICK, ConfigKey::RULER_ON, ConfigKey::PRINT_COMMAND, ConfigKey::GZIP_COMMAND,
    ConfigKey::UNZIP_COMMAND, ConfigKey::MSEXPAND_COMMAND, ConfigKey::GHOSTSCRIPT_COMMAND,
    ConfigKey::ACROBAT_COMMAND, ConfigKey::WWW_BROWSER_COMMAND, ConfigKey::OPTIMIZE_PNG_COMMAND,
    ConfigKey::OPTIMIZE_JPG_COMMAND, ConfigKey::VECTOR_PREVIEW_COMMAND, ConfigKey::KEEP_COLORMAP,
    ConfigKey::PAINT_INTEGER_VIEW, ConfigKey::PAINT_KEEP_LAYER_BRUSH, ConfigKey::CLEAR_ICON_CACHE_DAYS,
    ConfigKey::OPEN_WITH_BROWSE, ConfigKey::BROWSE_WITH_FILTER, ConfigKey::BROWSE_IMAGE_DISPLAY,
    ConfigKey::HIDE_SAVE_MENU, ConfigKey::HIDE_LOAD_MENU, ConfigKey::NUM_BROWSE_FILTERS,
    ConfigKey::NUM_RECENT_FILES, ConfigKey::DIVIDE_RECENT_FILES_ICON, ConfigKey::RECENT_FILE_WITH_PATH,
    ConfigKey::SHOW_RECENTLY_READ, ConfigKey::SHOW_RECENT_FILES_DETAIL, ConfigKey::SHOW_RECENT_FILES_DATE,
    ConfigKey::DEF_SIZE_MAIN, ConfigKey::DEF_SIZE_IMAGE_BROWSE, ConfigKey::AUTOSAVE_MINUTES,
    ConfigKey::THREAD_MULTIPLIER,
};
// A key outside the list gets no line in a fresh file, yet its line in an existing file is still
// updated unless its row says Written::No.
static_assert(sizeof(kFreshOrder) / sizeof(kFreshOrder[0]) == 55, "55 lines in a fresh file");

// Indexed by the second number of DATE_FORMAT: 0 is the full stop, 1 the comma, 2 the hyphen, 3
// the slash. formatDate brings any other index back to 0.
const char kDateSeparators[] = ".,-/";

// One setting. Numbers: flag and int in n[0]; pairs, sizes n[0], n[1];
// date order, separator, flags; XFT_STATUS ignored, italic, bold;
// PRINT_XFT_STATUS italic, bold.
struct Value {
    int n[3] = {0, 0, 0};
    float f = 0;
    QString text;
    QStringList words;
};

// screenXDpi and screenYDpi are the entries picked by SELECTED_SCREEN, in thousandths of a dot per
// inch (96000 is 96 dpi). They are worked out when the file is read and do not follow later
// changes to the table.
struct Settings {
    Value v[int(ConfigKey::Count)];
    QString path;
    QString tmpDir;
    bool cjkDate = false;
    int screenXDpi = 96000;
    int screenYDpi = 96000;
};

// Built on first use, so it is ready whenever another function asks for it. Access takes no lock:
// a change must not overlap with reads in another thread.
Settings &settings()
{
    static Settings s;
    return s;
}

// Gives a reference into the table, so assigning to the result changes the setting.
// ConfigKey::Count itself is not a valid argument.
Value &val(ConfigKey k)
{
    return settings().v[int(k)];
}

const KeyInfo &info(ConfigKey k)
{
    return kKeys[int(k)];
}

// scanf-like reading of up to count decimal numbers, each preceded by
// optional blanks and at most width characters long (sign included; 0: no
// limit). Numbers beyond the int range are clamped. Returns how many were read.
int scanInts(const QByteArray &text, int *out, int count, int width)
{
    // The zero byte that QByteArray keeps after its data ends every loop here, so no length is
    // checked.
    const char *p = text.constData();
    for (int i = 0; i < count; ++i) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')
            ++p;
        // The width applies to each number afresh and does not count the blanks before it. With
        // width 5, "1234567" reads as 12345 and then 67; with width 1, "101" reads as 1, 0, 1.
        int left = width > 0 ? width : INT_MAX;
        bool negative = false;
        if ((*p == '-' || *p == '+') && left > 0) {
            negative = *p == '-';
            ++p;
            --left;
        }
        // Stops at the first place without a number and leaves the remaining outputs as they were.
        // storeValue relies on this: "800" for a pair changes the first number and keeps the
        // second.
        if (left <= 0 || *p < '0' || *p > '9')
            return i;
        long long v = 0;
        while (left > 0 && *p >= '0' && *p <= '9') {
            // Once the value has passed INT_MAX it stops growing, so long long cannot overflow,
            // but the remaining digits are still consumed. "99999999999" ends as 2147483647 after
            // the clamp.
            if (v <= INT_MAX)
                v = v * 10 + (*p - '0');
            ++p;
            --left;
        }
        if (negative)
            v = -v;
        out[i] = int(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
    }
    return count;
}

// Text without a number gives 0, so an empty flag or int line sets 0 rather than keeping the
// earlier value, unlike the kinds that scan straight into the table.
int readInt(const QByteArray &text)
{
    int v = 0;
    return scanInts(text, &v, 1, 0) == 1 ? v : 0;
}

// "%f": the longest number at the start (after blanks), C locale.
bool readFloat(const QByteArray &text, float &out)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const int start = i;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        ++i;
    int digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    // Digits on either side of the point will do: "5." and ".5" are numbers, while "." or a lone
    // sign is not, and out then keeps its value.
    if (!digits)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is taken only if at least one digit follows it. "12.5e" therefore gives
        // 12.5 instead of failing as a whole.
        int j = i + 1;
        if (j < n && (text[j] == '-' || text[j] == '+'))
            ++j;
        if (j < n && text[j] >= '0' && text[j] <= '9') {
            while (j < n && text[j] >= '0' && text[j] <= '9')
                ++j;
            i = j;
        }
    }
    bool ok = false;
    const float f = text.mid(start, i - start).toFloat(&ok);
    if (ok)
        out = f;
    return ok;
}

// The single way from text to typed value, used for the built-in defaults and for the lines of the
// file alike, so both obey the same parsing and limits. First the kind decides the parsing, then a
// few keys get treatment of their own.
void storeValue(ConfigKey key, const QString &value)
{
    Value &v = val(key);
    const QByteArray bytes = value.toUtf8();
    switch (info(key).kind) {
    case Kind::Flag:
        v.n[0] = readInt(bytes) != 0;
        break;
    case Kind::Int:
        v.n[0] = readInt(bytes);
        break;
    case Kind::Pair:
        scanInts(bytes, v.n, 2, 0);
        break;
    case Kind::Size:
        // Five characters per number at most, so a size cannot exceed 99999.
        scanInts(bytes, v.n, 2, 5);
        break;
    case Kind::Float:
        readFloat(bytes, v.f);
        break;
    case Kind::Text:
        v.text = value;
        break;
    case Kind::Words:
        v.text = value;
        // Splits at spaces only and knows no quoting; runs of spaces yield no empty words. The
        // unsplit text is kept beside the words.
        v.words = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        break;
    case Kind::Date:
        scanInts(bytes, v.n, 3, 0);
        break;
    case Kind::Xft:
        // One character per number, and the first is read only to get past it. Italic and bold are
        // then reduced to 0 or 1.
        scanInts(bytes, v.n, 3, 1);
        v.n[1] = v.n[1] != 0;
        v.n[2] = v.n[2] != 0;
        break;
    case Kind::PrintXft:
        scanInts(bytes, v.n, 2, 1);
        v.n[0] = v.n[0] != 0;
        v.n[1] = v.n[1] != 0;
        break;
    }
    switch (key) {
    case ConfigKey::MESSAGES_FILE: {
        const QByteArray local = value.toLocal8Bit();
        // The flag is only ever raised here. setConfigDefaults is what lowers it again.
        if (local.contains("chi") || local.contains("cht"))
            settings().cjkDate = true;
        break;
    }
    case ConfigKey::NUM_RECENT_FILES:
        // Limits are applied on storing, so the getter can return the number unchecked: 0 becomes
        // 1 and 50 becomes 20.
        v.n[0] = std::max(1, std::min(20, v.n[0]));
        break;
    case ConfigKey::DIVIDE_RECENT_FILES_ICON:
        v.n[0] = std::max(1, std::min(5, v.n[0]));
        break;
    default:
        break;
    }
}

// Resolution in thousandths of a dot per inch, so a screen of 96.5 dpi gives 96500. The fallback
// covers every case without a usable screen: no GUI application, a platform plugin without a real
// display, or no primary screen.
int screenDpiDefault(bool horizontal)
{
    const int fallback = 96000;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() == QLatin1String("offscreen") ||
        QGuiApplication::platformName() == QLatin1String("minimal"))
        return fallback;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return fallback;
    const double dpi = horizontal ? screen->physicalDotsPerInchX() : screen->physicalDotsPerInchY();
    // Rejects nonsense reported by a display. The upper bound also keeps the product below at 100
    // million, well within int.
    if (!std::isfinite(dpi) || dpi < 1 || dpi > 100000)
        return fallback;
    return int(dpi * 1000);
}

QString picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The location may be named by the system without existing on disk, hence the second test
    // before the home folder is used.
    if (!pictures.isEmpty() && QDir(pictures).exists())
        return pictures;
    return QDir::homePath();
}

// The counterpart of storeValue: gives the complete line with key and line end. With a language
// code, the messages line is built from the code instead of the stored text, so "ita" ends in
// "ita.txt".
QByteArray formatLine(ConfigKey key, const Value &v, const char *languageCode)
{
    const KeyInfo &k = info(key);
    QByteArray line(k.text);
    if (key == ConfigKey::MESSAGES_FILE && languageCode) {
        line += languageCode;
        line += ".txt\n";
        return line;
    }
    switch (k.kind) {
    case Kind::Flag:
        line += v.n[0] ? "1" : "0";
        break;
    case Kind::Int:
        line += QByteArray::number(v.n[0]);
        break;
    case Kind::Pair:
    case Kind::Size:
    case Kind::PrintXft:
        line += QByteArray::number(v.n[0]) + ' ' + QByteArray::number(v.n[1]);
        break;
    case Kind::Float:
        // Always a decimal point and two decimals, whatever the locale; readFloat accepts no
        // decimal comma. Finer digits are lost on saving: 1.256 is written as 1.26.
        line += QString::asprintf("%.2f", double(v.f)).toLatin1();
        break;
    case Kind::Text:
    case Kind::Words:
        // These two are rebuilt from their words, which reduces runs of spaces to one. Other
        // commands are written exactly as stored.
        line += key == ConfigKey::OPTIMIZE_PNG_COMMAND || key == ConfigKey::OPTIMIZE_JPG_COMMAND
                    ? v.words.join(QLatin1Char(' ')).toUtf8()
                    : v.text.toUtf8();
        break;
    case Kind::Date:
        line += QByteArray::number(v.n[0]) + ' ' + QByteArray::number(v.n[1]) + ' ' + QByteArray::number(v.n[2]);
        break;
    case Kind::Xft:
        // The leading 1 is a constant, since storeValue ignores the first number; it holds the
        // place so that italic and bold stay second and third.
        line += "1 " + QByteArray::number(v.n[1]) + ' ' + QByteArray::number(v.n[2]);
        break;
    }
    line += '\n';
    return line;
}

// Exactly three letters from a to z. The code becomes part of a file name on a line of the
// configuration file, so separators, dots and line ends must not get in.
bool validLanguageCode(const char *code)
{
    if (!code || std::strlen(code) != 3)
        return false;
    for (int i = 0; i < 3; ++i)
        if (code[i] < 'a' || code[i] > 'z')
            return false;
    return true;
}

// Repeats until every byte is out, because write may accept only part of the data and a signal may
// interrupt it. On failure errno still holds the reason, which the caller reports.
bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    size_t left = size_t(data.size());
    while (left) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

// Callers that do not want a message pass null.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString errorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// An exclusive advisory lock on "<file>.lock" beside the configuration file,
// held while it lives. The configuration file cannot carry the lock itself:
// every save replaces it by a rename. flock locks belong to the open file,
// so two windows of one process exclude each other as well.
class ConfigLock {
public:
    explicit ConfigLock(const QByteArray &target)
    {
        const QByteArray name = target + ".lock";
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile; an inherited copy
        // would hold the lock after this object is gone. O_NOFOLLOW makes the open fail if the
        // name is a symbolic link.
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        // Waits as long as another writer holds the lock and starts again after a signal. The
        // error is stored before close, which may change errno.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = errno;
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    // The lock file itself stays on disk. Removing it would let one writer lock a new file of that
    // name while another still waits on the old one.
    ~ConfigLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    // A copy would close the same descriptor twice and give up the lock early.
    ConfigLock(const ConfigLock &) = delete;
    ConfigLock &operator=(const ConfigLock &) = delete;
    bool held() const { return m_fd >= 0; }
    int error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

// Makes a rename in the folder last through a power cut.
void syncFolder(const QByteArray &folder)
{
    // Done on a best-effort basis: the new file is already in place by now, so a failure here is
    // not reported.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// The result includes the leading # and the closing equals sign, for example "#RULER_ON=".
const char *ConfigFile::keyText(ConfigKey key)
{
    return info(key).text;
}

QList<ConfigKey> ConfigFile::freshFileOrder()
{
    QList<ConfigKey> list;
    for (ConfigKey k : kFreshOrder)
        list << k;
    return list;
}

QString ConfigFile::path()
{
    return settings().path;
}

// Resets everything, the remembered path included, and fills the table from the default texts.
// Values that depend on the machine, such as the pictures folder, screen resolution and thread
// count, are set afterwards so that they replace the texts of the table.
void setConfigDefaults()
{
    Settings &s = settings();
    s = Settings();
    for (int i = 0; i < int(ConfigKey::Count); ++i)
        storeValue(ConfigKey(i), QString::fromUtf8(kKeys[i].defaultText));
    // Storing the default messages file may have raised the flag, so it is lowered after the loop
    // and not before.
    s.cjkDate = false;
    val(ConfigKey::PATH_IMAGES).text = picturesFolder();
    const int xDpi = screenDpiDefault(true);
    const int yDpi = screenDpiDefault(false);
    // Both entries receive the measured value, so the choice of SELECTED_SCREEN makes no
    // difference until a file gives them different numbers.
    val(ConfigKey::SCREEN_X_DPI).n[0] = val(ConfigKey::SCREEN_X_DPI).n[1] = xDpi;
    val(ConfigKey::SCREEN_Y_DPI).n[0] = val(ConfigKey::SCREEN_Y_DPI).n[1] = yDpi;
    val(ConfigKey::MULTI_PROCESSOR_SUPPORT).n[0] = std::max(1, QThread::idealThreadCount());
    const char *tmp = kp_tmp_dir();
    s.tmpDir = tmp ? QString::fromLocal8Bit(tmp) : QString();
    s.screenXDpi = xDpi;
    s.screenYDpi = yDpi;
    MessageCatalog::clear();
}

// Lays the file over whatever the table holds; keys without a line keep their values. The path is
// remembered even if the file cannot be opened, because writeConfigFile creates its file there.
// False means just that: the rest has still been done with the present values.
bool readConfigFile(const QString &path)
{
    Settings &s = settings();
    s.path = path;
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (opened) {
        QByteArray data = file.readAll();
        file.close();
        if (data.startsWith("\xEF\xBB\xBF"))
            data.remove(0, 3); // a byte order mark is not part of the first line
        for (QByteArray line : data.split('\n')) {
            // Files with CR LF line ends are accepted; without this the CR would become part of
            // text settings such as commands and paths.
            if (line.endsWith('\r'))
                line.chop(1);
            const QString text = QString::fromUtf8(line);
            for (int i = 0; i < int(ConfigKey::Count); ++i) {
                const QLatin1String key(kKeys[i].text);
                if (text.contains(key)) {
                    storeValue(ConfigKey(i), text.mid(key.size()));
                    break;
                }
            }
        }
    }
    // Entry 0 or 1; anything else falls back to entry 0.
    int screen = val(ConfigKey::SELECTED_SCREEN).n[0];
    // Only the local copy is corrected. The stored setting keeps its number, since it also serves
    // as an index into the two resolution entries below.
    if (screen != 1)
        screen = 0;
    s.screenXDpi = val(ConfigKey::SCREEN_X_DPI).n[screen];
    s.screenYDpi = val(ConfigKey::SCREEN_Y_DPI).n[screen];

    // From here on the values go to the libraries, which do not look into the table. The calls
    // stand outside the test for an opened file so that the defaults get there as well.
    passCommandsToLoadLibrary();
    setTiffLZW(val(ConfigKey::TIFF_LZW).n[0] != 0);
    setImageBrowseDebug(val(ConfigKey::DEBUG_BROWSE).n[0]);
    setImageBrowseDebugOtherFiles(val(ConfigKey::DEBUG_BROWSE_OTHER_FILES).n[0]);
    setImageIconSize(val(ConfigKey::BROWSE_ICON_SIZE).n[0]);
    return opened;
}

// Updates the remembered file, or creates it, and returns false with a text in error if nothing
// could be saved. In an existing file only the lines of known, writable keys are replaced; all
// others keep their text and place, and keys without a line are not added. The table itself is not
// changed by the window's values.
bool writeConfigFile(const ConfigWindowValues &window, const char *languageCode, QString *error)
{
    const QString path = settings().path;
    if (path.isEmpty()) {
        setError(error, QStringLiteral("no configuration file"));
        return false;
    }
    // An unusable code is dropped rather than treated as an error; the messages line then keeps
    // the stored text.
    if (languageCode && !validLanguageCode(languageCode))
        languageCode = nullptr;

    // The stored values, with the window's own in their place.
    Value current[int(ConfigKey::Count)];
    for (int i = 0; i < int(ConfigKey::Count); ++i)
        current[i] = settings().v[i];
    current[int(ConfigKey::PATH_IMAGES)].text = window.imageFolder;
    current[int(ConfigKey::RULER_ON)].n[0] = window.rulerOn;
    current[int(ConfigKey::IMAGE_GRID_VIEW)].n[0] = window.gridShown;
    current[int(ConfigKey::DEF_SIZE_MAIN)].n[0] = window.width;
    current[int(ConfigKey::DEF_SIZE_MAIN)].n[1] = window.height;
    current[int(ConfigKey::KEEP_COLORMAP)].n[0] = window.keepColormap;
    current[int(ConfigKey::PAINT_INTEGER_VIEW)].n[0] = window.integerView;
    current[int(ConfigKey::PAINT_PEN_PREVIEW)].n[0] = window.penPreview;

    const QByteArray target = QFile::encodeName(path);
    // Read, change and replace as one step against every other writer.
    ConfigLock lock(target);
    // Nothing has been read or written yet, so giving up here leaves the file as it was. The lock
    // is released by the destructor on every return below.
    if (!lock.held()) {
        setError(error, QStringLiteral("cannot lock %1.lock: %2").arg(path, errorText(lock.error())));
        return false;
    }
    QByteArray out;
    // -1 stands for unknown, either because there is no old file or because its mode could not be
    // read.
    int oldMode = -1;
    QFile old(path);
    bool fresh = false;
    if (old.open(QIODevice::ReadOnly)) {
        struct stat st;
        if (::fstat(old.handle(), &st) == 0)
            oldMode = int(st.st_mode & 07777);
        QByteArray data = old.readAll();
        // Checked before the data is used: a read that broke off would otherwise look like a
        // shorter file, and the rest of the settings would be lost by the rename.
        const bool readFailed = old.error() != QFileDevice::NoError;
        old.close();
        if (readFailed) {
            setError(error, QStringLiteral("cannot read ") + path);
            return false;
        }
        // A file without a single byte holds no settings: it gets the lines
        // of a fresh one rather than staying empty for good.
        fresh = data.isEmpty();
        // Tells whether the last line lacks its line end. "a\nb" splits into a and b, both real
        // lines; "a\nb\n" splits into a, b and an empty piece, which is removed below.
        const bool lastOpen = !data.isEmpty() && !data.endsWith('\n');
        QList<QByteArray> lines = data.split('\n');
        if (!lastOpen && !lines.isEmpty())
            lines.removeLast(); // nothing follows the final end of line
        for (int li = 0; li < lines.size() && !fresh; ++li) {
            const QByteArray &line = lines[li];
            int found = -1;
            for (int i = 0; i < int(ConfigKey::Count); ++i) {
                // Only a key at the very start of the line counts. If a key stands on several
                // lines, each of them is rewritten with the same value.
                if (kKeys[i].written != Written::No && line.startsWith(kKeys[i].text)) {
                    found = i;
                    break;
                }
            }
            if (found >= 0) {
                out += formatLine(ConfigKey(found), current[found], languageCode);
            } else {
                out += line;
                // Keeps a last line without line end as it was. A replaced line always ends in
                // one, as formatLine adds it.
                if (li + 1 < lines.size() || !lastOpen)
                    out += '\n';
            }
        }
    } else if (old.exists()) {
        // Never replace settings that could not be read with a fresh file.
        setError(error, QStringLiteral("cannot read ") + path);
        return false;
    } else {
        fresh = true;
    }
    // Reached for a missing file and for an empty one. The lines use the same current values, so
    // the window's settings are in a new file too.
    if (fresh)
        for (ConfigKey k : kFreshOrder)
            out += formatLine(k, current[int(k)], languageCode);

    // A temporary file of this writer's own beside the target, flushed to
    // disk, then renamed over it: no other writer's text and no half-written
    // file ever becomes the configuration file.
    const int slash = target.lastIndexOf('/');
    // "/home/app.conf" gives the folder "/home" and the prefix "app.conf."; "/app.conf" gives "/",
    // and a bare name gives ".". The temporary file has to be in the same folder because a rename
    // cannot cross file systems.
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray prefix = target.mid(slash + 1) + '.';
    char *tmp = nullptr;
    const int fd = kp_make_temp_file(folder.constData(), prefix.constData(), ".tmp", &tmp);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot create a temporary file beside %1: %2").arg(path, errorText(errno)));
        return false;
    }
    // The rename puts a new file in place of the old one, so the permissions have to be carried
    // over by hand. Without an old mode the file gets what the umask allows.
    if (oldMode >= 0)
        ::fchmod(fd, mode_t(oldMode));
    else
        kp_apply_umask_mode(fd);
    bool ok = writeAll(fd, out);
    // Saved at once, since close, unlink and free may change errno before the message is made.
    int savedErrno = errno;
    if (!ok) {
        ::close(fd);
        ::unlink(tmp);
    } else if (kp_commit_temp_file(fd, tmp, target.constData()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    std::free(tmp);
    if (!ok) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, errorText(savedErrno)));
        return false;
    }
    // Only now, after the rename, is there a new folder entry to flush.
    syncFolder(folder);
    return true;
}

// Hands the current temporary folder and helper commands to the load library. It has to be called
// again after any of them changes, as the table sends no notice. The pointers are valid only
// during each call, because the byte arrays are temporaries.
void passCommandsToLoadLibrary()
{
    llibSetTmpDir(settings().tmpDir.toLocal8Bit().constData());
    llibSetUnzipCommand(val(ConfigKey::UNZIP_COMMAND).text.toLocal8Bit().constData());
    llibSetMsExpandCommand(val(ConfigKey::MSEXPAND_COMMAND).text.toLocal8Bit().constData());
    llibSetGzipCommand(val(ConfigKey::GZIP_COMMAND).text.toLocal8Bit().constData());
    llibSetVectorPreviewCommand(val(ConfigKey::VECTOR_PREVIEW_COMMAND).text.toLocal8Bit().constData());
}

// These macros produce the plain getters below and are undefined again after the list. The getter
// type has to fit the kind of the key: a text getter on an int key would compile and return an
// empty string.
#define DSN_INT_GETTER(fn, key) \
    int fn() { return val(ConfigKey::key).n[0]; }
#define DSN_FLAG_GETTER(fn, key) \
    bool fn() { return val(ConfigKey::key).n[0] != 0; }
#define DSN_TEXT_GETTER(fn, key) \
    QString fn() { return val(ConfigKey::key).text; }
#define DSN_FLOAT_GETTER(fn, key) \
    float fn() { return val(ConfigKey::key).f; }

DSN_TEXT_GETTER(getImagePath, PATH_IMAGES)
DSN_TEXT_GETTER(getMessagesFile, MESSAGES_FILE)
DSN_INT_GETTER(getClearIconCacheDays, CLEAR_ICON_CACHE_DAYS)
DSN_INT_GETTER(getFirstPaletteColor, FIRST_PALETTE_COLOR)
DSN_FLAG_GETTER(getRulerOn, RULER_ON)
DSN_TEXT_GETTER(getImageFormat, IMAGE_FORMAT)
DSN_FLAG_GETTER(getMetricSystem, METRIC_SYSTEM)
DSN_TEXT_GETTER(getGhostscriptCommand, GHOSTSCRIPT_COMMAND)
DSN_FLAG_GETTER(getImageGridView, IMAGE_GRID_VIEW)
DSN_FLAG_GETTER(getImageGridUnit, IMAGE_GRID_UNIT)
DSN_TEXT_GETTER(getPrinterType, PRINTER_TYPE)
DSN_FLOAT_GETTER(getPrintLeftBorder, PRINT_LEFT_BORDER)
DSN_FLOAT_GETTER(getPrintUpperBorder, PRINT_UPPER_BORDER)
DSN_FLOAT_GETTER(getPrintWidth, PRINT_WIDTH)
DSN_FLOAT_GETTER(getPrintHeight, PRINT_HEIGHT)
DSN_TEXT_GETTER(getPrinterNamePrintcap, PRINTER_NAME_PRINTCAP)
DSN_FLAG_GETTER(getBrowseWithFilter, BROWSE_WITH_FILTER)
DSN_FLAG_GETTER(getOpenWithBrowse, OPEN_WITH_BROWSE)
DSN_INT_GETTER(getBrowseImageDisplay, BROWSE_IMAGE_DISPLAY)
DSN_TEXT_GETTER(getFontXft, FONT_XFT)
DSN_TEXT_GETTER(getFontPrintXft, FONT_PRINT_XFT)
DSN_INT_GETTER(getBrowseImageSort, BROWSE_IMAGE_SORT)
DSN_INT_GETTER(getMultiProcessorSupport, MULTI_PROCESSOR_SUPPORT)
DSN_FLAG_GETTER(getDebugBrowse, DEBUG_BROWSE)
DSN_FLAG_GETTER(getFilenamePathInWindowTitle, FILENAME_PATH_IN_WINDOW_TITLE)
DSN_FLAG_GETTER(getRenameByClickOnFilename, RENAME_BY_CLICK_ON_FILENAME)
DSN_FLAG_GETTER(getHideSaveMenu, HIDE_SAVE_MENU)
DSN_FLAG_GETTER(getHideLoadMenu, HIDE_LOAD_MENU)
DSN_INT_GETTER(getNumBrowseFilters, NUM_BROWSE_FILTERS)
DSN_INT_GETTER(getNumRecentFiles, NUM_RECENT_FILES)
DSN_INT_GETTER(getDivideRecentFilesIcon, DIVIDE_RECENT_FILES_ICON)
DSN_FLAG_GETTER(getRecentFileWithPath, RECENT_FILE_WITH_PATH)
DSN_FLAG_GETTER(getShowRecentFilesDetail, SHOW_RECENT_FILES_DETAIL)
DSN_FLAG_GETTER(getShowRecentFilesDate, SHOW_RECENT_FILES_DATE)
DSN_FLAG_GETTER(getKeepColormap, KEEP_COLORMAP)
DSN_FLAG_GETTER(getPaintIntegerView, PAINT_INTEGER_VIEW)
DSN_FLAG_GETTER(getPaintKeepLayerBrush, PAINT_KEEP_LAYER_BRUSH)
DSN_FLAG_GETTER(getFixWritePermissions, FIX_WRITE_PERMISSIONS)
DSN_FLAG_GETTER(getPaintPenPreview, PAINT_PEN_PREVIEW)
DSN_INT_GETTER(getBrowseIconSize, BROWSE_ICON_SIZE)
DSN_INT_GETTER(getAutosaveMinutes, AUTOSAVE_MINUTES)
DSN_INT_GETTER(getThreadMultiplier, THREAD_MULTIPLIER)
DSN_INT_GETTER(getPrintCommandTimeout, PRINT_COMMAND_TIMEOUT)
DSN_FLAG_GETTER(getPrintPdfJpeg, PRINT_PDF_JPEG)

#undef DSN_INT_GETTER
#undef DSN_FLAG_GETTER
#undef DSN_TEXT_GETTER
#undef DSN_FLOAT_GETTER

int getFontNormalPt()
{
    // Stored in tenths of a point: 120 gives 12 and 65 gives 6. Everything below 60 gives 5.
    const int v = val(ConfigKey::FONT_NORMAL_PT).n[0];
    return v >= 60 ? v / 10 : 5;
}

int getFontSmallPt()
{
    const int v = val(ConfigKey::FONT_SMALL_PT).n[0];
    return v >= 60 ? v / 10 : 5;
}

void setFirstPaletteColor(int index) { val(ConfigKey::FIRST_PALETTE_COLOR).n[0] = index; }
int getImageMeshThick1() { return val(ConfigKey::IMAGE_MESH_THICK).n[0]; }
int getImageMeshThick2() { return val(ConfigKey::IMAGE_MESH_THICK).n[1]; }
void setImageMeshThick1(int v) { val(ConfigKey::IMAGE_MESH_THICK).n[0] = v; }
void setImageMeshThick2(int v) { val(ConfigKey::IMAGE_MESH_THICK).n[1] = v; }
// The value chosen on reading the file, not the SCREEN_X_DPI pair in the table.
int getScreenXDpi() { return settings().screenXDpi; }
int getScreenYDpi() { return settings().screenYDpi; }

void setImageFormat(const QString &format)
{
    // Keeps three letters in lower case, so "TIFF" is stored as "tif".
    val(ConfigKey::IMAGE_FORMAT).text = format.left(3).toLower();
}

void setMetricSystem(int metric) { val(ConfigKey::METRIC_SYSTEM).n[0] = metric != 0; }
QStringList getOptimizePngCommand() { return val(ConfigKey::OPTIMIZE_PNG_COMMAND).words; }
QStringList getOptimizeJpgCommand() { return val(ConfigKey::OPTIMIZE_JPG_COMMAND).words; }
void setImageGridUnit(int unit) { val(ConfigKey::IMAGE_GRID_UNIT).n[0] = unit != 0; }
void setBrowseWithFilter(int on) { val(ConfigKey::BROWSE_WITH_FILTER).n[0] = on != 0; }

// Changes only the bits of mask and leaves the others. From 5, switching on mask 2 gives 7, and
// switching off mask 4 gives 1.
void setBrowseImageDisplayFlag(int mask, bool on)
{
    int &v = val(ConfigKey::BROWSE_IMAGE_DISPLAY).n[0];
    v = on ? (v | mask) : (v & ~mask);
}

// XFT_STATUS has an ignored number in front, so italic and bold are entries 1 and 2.
// PRINT_XFT_STATUS has none and starts with italic at entry 0.
bool getFontXftItalic() { return val(ConfigKey::XFT_STATUS).n[1] != 0; }
int getFontXftWeight() { return val(ConfigKey::XFT_STATUS).n[2] ? 75 : 50; }
bool getFontPrintXftItalic() { return val(ConfigKey::PRINT_XFT_STATUS).n[0] != 0; }
int getFontPrintXftWeight() { return val(ConfigKey::PRINT_XFT_STATUS).n[1] ? 75 : 50; }
int getDefSizeMainWidth() { return val(ConfigKey::DEF_SIZE_MAIN).n[0]; }
int getDefSizeMainHeight() { return val(ConfigKey::DEF_SIZE_MAIN).n[1]; }
int getDefSizeImageBrowseWidth() { return val(ConfigKey::DEF_SIZE_IMAGE_BROWSE).n[0]; }
int getDefSizeImageBrowseHeight() { return val(ConfigKey::DEF_SIZE_IMAGE_BROWSE).n[1]; }
void setBrowseImageSort(int sort) { val(ConfigKey::BROWSE_IMAGE_SORT).n[0] = sort; }

int getThreadPoolSize()
{
    // Multiplied in 64 bits because both factors may come from the file and their product may not
    // fit in int. A zero or negative multiplier still gives one thread.
    const long long n = (long long)getMultiProcessorSupport() * getThreadMultiplier();
    return int(std::max<long long>(1, std::min<long long>(INT_MAX, n)));
}

void setPaintKeepLayerBrush(bool on) { val(ConfigKey::PAINT_KEEP_LAYER_BRUSH).n[0] = on; }

// Limited on reading, unlike NUM_RECENT_FILES: the table keeps the number from the file, and a
// save can write it back unchanged.
int getInterfaceZoom()
{
    return std::max(10, std::min(1000, val(ConfigKey::INTERFACE_ZOOM).n[0]));
}

int getIconZoom()
{
    return std::max(50, std::min(500, val(ConfigKey::ICON_ZOOM).n[0]));
}

int getBrushListUpdateInterval() { return 1000; }
int getDrawToImageParameter() { return 4; }
QString getTmpDir() { return settings().tmpDir; }

namespace {

bool isCommandBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One word of a command text as kp_split_command reads it: where it stands
// in the text and what it gives.
struct CommandWord {
    // A half-open range of byte positions in the text, quotes and backslashes included, whereas
    // value holds the word without them. The range lets a caller replace one word and keep all
    // other bytes.
    int begin = 0, end = 0;
    QByteArray value;
};

// For lpr -P"my printer" the second word covers bytes 4 to 18 and has the value -Pmy printer.
// Quoted and plain pieces that touch form one word, and a pair of empty quotes gives an empty
// word. The rules have to stay the same as those of kp_split_command.
QList<CommandWord> commandWords(const QByteArray &t)
{
    QList<CommandWord> words;
    const int n = t.size();
    int i = 0;
    for (;;) {
        while (i < n && isCommandBlank(t[i]))
            ++i;
        if (i >= n)
            break;
        CommandWord w;
        w.begin = i;
        while (i < n && !isCommandBlank(t[i])) {
            if (t[i] == '\'') {
                // Between single quotes every character stands for itself, the backslash too. A
                // missing closing quote lets the word run to the end of the text.
                for (++i; i < n && t[i] != '\''; ++i)
                    w.value += t[i];
                if (i < n)
                    ++i;
            } else if (t[i] == '"') {
                for (++i; i < n && t[i] != '"'; ++i) {
                    // Within double quotes a backslash escapes only a double quote or another
                    // backslash; before anything else it is an ordinary character.
                    if (t[i] == '\\' && i + 1 < n && (t[i + 1] == '"' || t[i + 1] == '\\'))
                        ++i;
                    w.value += t[i];
                }
                if (i < n)
                    ++i;
            } else if (t[i] == '\\' && i + 1 < n) {
                w.value += t[i + 1];
                i += 2;
            } else {
                w.value += t[i++];
            }
        }
        w.end = i;
        words << w;
    }
    return words;
}

// The text as one word for kp_split_command: plain when nothing in it is
// special, otherwise in single quotes with each quote as '\''.
QByteArray quotedForSplitter(const QByteArray &text)
{
    // Empty text counts as special, since without quotes it would be no word at all.
    bool plain = !text.isEmpty();
    for (char c : text)
        if (isCommandBlank(c) || c == '\'' || c == '"' || c == '\\')
            plain = false;
    if (plain)
        return text;
    QByteArray q = "'";
    for (char c : text) {
        // Closes the quotes, adds an escaped quote and opens them again: a'b becomes 'a'\''b',
        // which the splitter joins back into a'b.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

} // namespace

// Replaces the printer option in the stored print command and returns the result, so the choice
// lasts for later calls. With the name new, "lpr -Pold -s" becomes "lpr -Pnew -s". A command
// without a -P word stays as it is; no option is added.
QString printCommandForPrinter(const QString &printerName)
{
    QString &command = val(ConfigKey::PRINT_COMMAND).text;
    if (printerName.isEmpty())
        return command;
    // The command is split again when it runs: the name is quoted so that it
    // stays one word, and the rest of the text is kept as it is.
    const QByteArray text = command.toLocal8Bit();
    const QByteArray word = "-P" + quotedForSplitter(printerName.toLocal8Bit());
    QByteArray out;
    int at = 0;
    for (const CommandWord &w : commandWords(text)) {
        // Tests the value and not the raw text, so an option written as "-Pold" in quotes is
        // recognised too.
        if (!w.value.startsWith("-P"))
            continue;
        // Copies the untouched text since the last replaced word. This works because the words
        // come in the order of their positions.
        out += text.mid(at, w.begin - at);
        out += word;
        at = w.end;
    }
    out += text.mid(at);
    command = QString::fromLocal8Bit(out);
    return command;
}

// Gives the print command as separate arguments and leaves the stored text alone. The printer name
// is put in after splitting, so it needs no quoting and may contain blanks. A command that cannot
// be split gives an empty list.
QStringList printCommandArguments(const QString &printerName, int copies)
{
    QStringList args;
    int count = 0;
    char **words = kp_split_command(val(ConfigKey::PRINT_COMMAND).text.toLocal8Bit().constData(), &count);
    if (!words)
        return args;
    const QString copiesText = QString::number(copies);
    for (int i = 0; i < count; ++i) {
        QString w = QString::fromLocal8Bit(words[i]);
        // A replaced printer word skips the %d step, so a printer name containing %d stays intact.
        // In the other words "-#%d" becomes "-#3" for three copies.
        if (!printerName.isEmpty() && w.startsWith(QLatin1String("-P")))
            w = QLatin1String("-P") + printerName;
        else
            w.replace(QLatin1String("%d"), copiesText);
        args << w;
    }
    free(words);
    return args;
}

// Goes by the start of the messages file name: "ita.txt" gives IT, and a name without an entry
// gives EN.
QString manualLanguageCode()
{
    static const char *const table[][2] = {{"chi", "CHI"}, {"cht", "CHT"}, {"ita", "IT"}, {"tur", "TR"}, {"tha", "TH"}};
    const QString &m = val(ConfigKey::MESSAGES_FILE).text;
    for (const auto &row : table)
        if (m.startsWith(QLatin1String(row[0])))
            return QLatin1String(row[1]);
    return QStringLiteral("EN");
}

// Has no entry for tha, so that language gets EN here although manualLanguageCode gives TH.
QString helpLanguageCode()
{
    static const char *const table[][2] = {{"ita", "IT"}, {"tur", "TR"}, {"chi", "CHI"}, {"cht", "CHT"}};
    const QString &m = val(ConfigKey::MESSAGES_FILE).text;
    for (const auto &row : table)
        if (m.startsWith(QLatin1String(row[0])))
            return QLatin1String(row[1]);
    return QStringLiteral("EN");
}

namespace {

// The part of the line height above the baseline; letters reaching below it are not counted.
int fontHeight(const QFont &font)
{
    const QFontMetrics fm(font);
    return fm.height() - fm.descent();
}

} // namespace

// Walks from the font's present size in steps of one point, in one direction only, until the
// height matches or is passed. If it is 19 at size 16 and 21 at size 17, a wanted 20 returns 16.
// Each step measures the font anew.
int fitFontPointSize(QFont &font, int pixelHeight)
{
    // Heights below 8 pixels are not tried; they are treated as a request for 10.
    const int wanted = pixelHeight < 8 ? 10 : pixelHeight;
    const int kMin = 1, kMax = 1000;
    int size = font.pointSize();
    // pointSize gives -1 for a font whose size was set in pixels, so the walk needs a starting
    // value.
    if (size < kMin)
        size = 10;
    font.setPointSize(size);
    int h = fontHeight(font);
    if (h == wanted)
        return size;
    const int dir = h > wanted ? -1 : 1;
    for (;;) {
        const int next = size + dir;
        // Bounds the walk for fonts whose height never reaches the wanted one.
        if (next < kMin || next > kMax)
            return size;
        font.setPointSize(next);
        h = fontHeight(font);
        if (h == wanted)
            return next;
        if ((dir < 0 && h < wanted) || (dir > 0 && h > wanted))
            return size; // stepped over the height
        size = next;
    }
}

// Order 0 is day, month, year. Order 2 with separator 3 and flags 2 writes 5 March 2024 as
// 2024/03/05. Flag 1 asks for the month as text, 2 for two digits, 4 for a short year.
QString formatDate(int day, int month, int year)
{
    const Value &df = val(ConfigKey::DATE_FORMAT);
    const int order = df.n[0];
    int sep = df.n[1];
    const int flags = df.n[2];
    const bool monthText = flags & 1, pad = flags & 2, shortYear = flags & 4;
    if (sep < 0 || sep > 3)
        sep = 0;
    if (shortYear) {
        // For real dates only the year changes: 2024 becomes 24, and 2007 becomes 7, or 07 with
        // padding.
        day %= 100;
        month %= 100;
        year %= 100;
    }
    auto number = [pad](int n) { return pad ? QString::asprintf("%02d", n) : QString::number(n); };
    // Which parts go first: 0 day, 1 month, 2 year.
    int parts[3] = {0, 1, 2};
    if (order == 1) {
        parts[0] = 1; parts[1] = 0; parts[2] = 2;
    } else if (order == 2) {
        parts[0] = 2; parts[1] = 1; parts[2] = 0;
    } else if (order == 3) {
        parts[0] = 2; parts[1] = 0; parts[2] = 1;
    }
    const int values[3] = {day, month, year};
    QString out;
    // In this form each number is followed by its unit word and the separator is not used. parts
    // still decides the order, and its entries also select the unit words.
    if (monthText && settings().cjkDate) {
        for (int p : parts)
            out += number(values[p]) + QString::fromUtf8(MessageCatalog::dateUnitWord(p));
        return out;
    }
    for (int i = 0; i < 3; ++i) {
        if (i)
            out += QLatin1Char(kDateSeparators[sep]);
        const int p = parts[i];
        QString name;
        // The range test protects the index, as monthName counts from 0 while month counts from 1.
        if (p == 1 && monthText && month >= 1 && month <= 12)
            name = QString::fromUtf8(MessageCatalog::monthName(month - 1));
        // A month without a name keeps its number.
        out += name.isEmpty() ? number(values[p]) : name;
    }
    return out;
}

// Local time, with hour and minute always in two digits whatever the date flags say. A time that
// cannot be converted gives an empty string.
QString formatDateTime(time_t time)
{
    struct tm t;
    if (!localtime_r(&time, &t))
        return QString();
    // struct tm counts months from 0 and years from 1900, whereas formatDate expects calendar
    // numbers.
    return formatDate(t.tm_mday, t.tm_mon + 1, t.tm_year + 1900) + QString::asprintf(" %02d:%02d", t.tm_hour, t.tm_min);
}
