// Process-wide user settings: built-in defaults, the configuration file
// ".selvik" in the home folder, getters and setters.
#pragma once

#include <QString>
#include <QStringList>
#include <ctime>

class QFont;

// The settings in the reader's fixed order: a line belongs to the first key
// found anywhere in it. Columns: name, kind, when written (No; R: replaced in
// an existing file; RF: also in a fresh file), default as file text ("" for
// defaults worked out at run time where noted).
#define DSN_CONFIG_KEYS(X)                                         \
    X(PATH_IMAGES, Text, RF, "") /* pictures folder */             \
    X(MESSAGES_FILE, Text, RF, "eng.txt")                          \
    X(DATE_FORMAT, Date, No, "0 0 0")                              \
    X(FONT_NORMAL_PT, Int, RF, "100")                              \
    X(CLEAR_ICON_CACHE_DAYS, Int, RF, "100")                       \
    X(FONT_SMALL_PT, Int, RF, "80")                                \
    X(FIRST_PALETTE_COLOR, Int, RF, "0")                           \
    X(IMAGE_MESH_THICK, Pair, RF, "8 8")                           \
    X(RULER_ON, Flag, RF, "1")                                     \
    X(SCREEN_X_DPI, Pair, RF, "") /* screen dpi x 1000 */          \
    X(SCREEN_Y_DPI, Pair, RF, "")                                  \
    X(SELECTED_SCREEN, Int, RF, "0")                               \
    X(IMAGE_FORMAT, Text, RF, "png")                               \
    X(METRIC_SYSTEM, Flag, RF, "1")                                \
    X(PRINT_COMMAND, Text, RF, "/usr/bin/lpr -o raw -Plp -#%d")    \
    X(ACROBAT_COMMAND, Text, RF, "")                               \
    X(WWW_BROWSER_COMMAND, Text, RF, "")                           \
    X(GZIP_COMMAND, Text, RF, "gzip")                              \
    X(UNZIP_COMMAND, Text, RF, "unzip")                            \
    X(MSEXPAND_COMMAND, Text, RF, "msexpand")                      \
    X(GHOSTSCRIPT_COMMAND, Text, RF, "gs")                         \
    X(OPTIMIZE_PNG_COMMAND, Words, RF, "optipng -quiet")           \
    X(OPTIMIZE_JPG_COMMAND, Words, RF, "jpegoptim -q")             \
    X(VECTOR_PREVIEW_COMMAND, Text, RF, "convert")                 \
    X(IMAGE_GRID_VIEW, Flag, RF, "1")                              \
    X(IMAGE_GRID_UNIT, Flag, RF, "0")                              \
    X(PRINTER_XDPI, Int, RF, "720")                                \
    X(PRINTER_YDPI, Int, RF, "720")                                \
    X(PRINTER_TYPE, Text, RF, "PostScript")                        \
    X(PRINT_LEFT_BORDER, Float, RF, "3.0")                         \
    X(PRINT_UPPER_BORDER, Float, RF, "3.0")                        \
    X(PRINT_WIDTH, Float, RF, "203.0")                             \
    X(PRINT_HEIGHT, Float, RF, "279.0")                            \
    X(PRINTER_NAME_PRINTCAP, Text, RF, "")                         \
    X(BROWSE_WITH_FILTER, Flag, RF, "1")                           \
    X(OPEN_WITH_BROWSE, Flag, RF, "0")                             \
    X(BROWSE_IMAGE_DISPLAY, Int, RF, "167")                        \
    X(XFT_STATUS, Xft, RF, "0 0 0")                                \
    X(FONT_XFT, Text, RF, "Helvetica")                             \
    X(PRINT_XFT_STATUS, PrintXft, R, "0 0")                        \
    X(FONT_PRINT_XFT, Text, RF, "Times")                           \
    X(DEF_SIZE_MAIN, Size, RF, "800 750")                          \
    X(DEF_SIZE_IMAGE_BROWSE, Size, RF, "800 750")                  \
    X(BROWSE_IMAGE_SORT, Int, R, "0")                              \
    X(MULTI_PROCESSOR_SUPPORT, Int, No, "") /* thread count */     \
    X(DEBUG_BROWSE, Flag, No, "0")                                 \
    X(DEBUG_BROWSE_OTHER_FILES, Flag, No, "0")                     \
    X(TIFF_LZW, Flag, No, "1")                                     \
    X(FILENAME_PATH_IN_WINDOW_TITLE, Flag, No, "0")                \
    X(RENAME_BY_CLICK_ON_FILENAME, Flag, No, "1")                  \
    X(HIDE_SAVE_MENU, Flag, RF, "0")                               \
    X(HIDE_LOAD_MENU, Flag, RF, "0")                               \
    X(NUM_BROWSE_FILTERS, Int, RF, "2")                            \
    X(NUM_RECENT_FILES, Int, RF, "10")                             \
    X(DIVIDE_RECENT_FILES_ICON, Int, RF, "4")                      \
    X(RECENT_FILE_WITH_PATH, Flag, RF, "1")                        \
    X(SHOW_RECENTLY_READ, Flag, RF, "1")                           \
    X(SHOW_RECENT_FILES_DETAIL, Flag, RF, "1")                     \
    X(SHOW_RECENT_FILES_DATE, Flag, RF, "1")                       \
    X(KEEP_COLORMAP, Flag, RF, "0")                                \
    X(PAINT_INTEGER_VIEW, Flag, RF, "1")                           \
    X(PAINT_KEEP_LAYER_BRUSH, Flag, RF, "1")                       \
    X(FIX_WRITE_PERMISSIONS, Flag, No, "1")                        \
    X(PAINT_PEN_PREVIEW, Flag, R, "1")                             \
    X(INTERFACE_ZOOM, Int, No, "100")                              \
    X(ICON_ZOOM, Int, No, "100")                                   \
    X(BROWSE_ICON_SIZE, Int, No, "120")                            \
    X(AUTOSAVE_MINUTES, Int, RF, "10")                             \
    X(THREAD_MULTIPLIER, Int, RF, "2")                             \
    X(PRINT_COMMAND_TIMEOUT, Int, No, "60") /* seconds; 0: none */ \
    X(PRINT_PDF_JPEG, Flag, No, "0") /* RGB PDF pages as JPEG */

enum class ConfigKey {
#define DSN_CONFIG_ENUM(name, kind, written, def) name,
    DSN_CONFIG_KEYS(DSN_CONFIG_ENUM)
#undef DSN_CONFIG_ENUM
    Count
};

// Values the configuration writer takes from the window that runs it.
struct ConfigWindowValues {
    QString imageFolder;       // PATH_IMAGES
    bool rulerOn = true;       // RULER_ON
    bool gridShown = true;     // IMAGE_GRID_VIEW
    int width = 800;           // DEF_SIZE_MAIN
    int height = 750;
    bool keepColormap = false; // KEEP_COLORMAP
    bool integerView = true;   // PAINT_INTEGER_VIEW
    bool penPreview = true;    // PAINT_PEN_PREVIEW
};

class ConfigFile {
public:
    static const int keyCount = int(ConfigKey::Count);
    // "#NAME=" of a key.
    static const char *keyText(ConfigKey key);
    // The keys of a fresh file, in their order.
    static QList<ConfigKey> freshFileOrder();
    // Path given to the last readConfigFile.
    static QString path();
};

void setConfigDefaults();
bool readConfigFile(const QString &path);
// Rewrites the configuration file: under an exclusive lock on path +
// ".lock" the file is read, changed and written to a temporary file of its
// own in the same folder, flushed to disk and renamed over it, so that of
// writers in several processes the last one wins whole. An empty file is
// written as a fresh one. languageCode, when given, becomes the
// MESSAGES_FILE line. On failure the previous file stays as it was, false
// is returned and *error says why.
bool writeConfigFile(const ConfigWindowValues &window, const char *languageCode = nullptr,
                     QString *error = nullptr);
void passCommandsToLoadLibrary();

QString getImagePath();
QString getMessagesFile();
int getFontNormalPt();
int getClearIconCacheDays();
int getFontSmallPt();
int getFirstPaletteColor();
void setFirstPaletteColor(int index);
int getImageMeshThick1();
int getImageMeshThick2();
void setImageMeshThick1(int v);
void setImageMeshThick2(int v);
bool getRulerOn();
int getScreenXDpi();
int getScreenYDpi();
QString getImageFormat();
// First three characters, lower-cased ("PNG files (*.png)" gives "png").
void setImageFormat(const QString &format);
bool getMetricSystem();
void setMetricSystem(int metric);
QString getGhostscriptCommand();
QStringList getOptimizePngCommand();
QStringList getOptimizeJpgCommand();
bool getImageGridView();
bool getImageGridUnit();
void setImageGridUnit(int unit);
QString getPrinterType();
float getPrintLeftBorder();
float getPrintUpperBorder();
float getPrintWidth();
float getPrintHeight();
QString getPrinterNamePrintcap();
bool getBrowseWithFilter();
void setBrowseWithFilter(int on);
bool getOpenWithBrowse();
int getBrowseImageDisplay();
void setBrowseImageDisplayFlag(int mask, bool on);
bool getFontXftItalic();
int getFontXftWeight();
QString getFontXft();
bool getFontPrintXftItalic();
int getFontPrintXftWeight();
QString getFontPrintXft();
int getDefSizeMainWidth();
int getDefSizeMainHeight();
int getDefSizeImageBrowseWidth();
int getDefSizeImageBrowseHeight();
int getBrowseImageSort();
void setBrowseImageSort(int sort);
int getMultiProcessorSupport();
int getThreadPoolSize();
bool getDebugBrowse();
bool getFilenamePathInWindowTitle();
bool getRenameByClickOnFilename();
bool getHideSaveMenu();
bool getHideLoadMenu();
int getNumBrowseFilters();
int getNumRecentFiles();
int getDivideRecentFilesIcon();
bool getRecentFileWithPath();
bool getShowRecentFilesDetail();
bool getShowRecentFilesDate();
bool getKeepColormap();
bool getPaintIntegerView();
bool getPaintKeepLayerBrush();
void setPaintKeepLayerBrush(bool on);
bool getFixWritePermissions();
bool getPaintPenPreview();
int getInterfaceZoom();
int getIconZoom();
int getBrowseIconSize();
int getAutosaveMinutes();
int getThreadMultiplier();
// Seconds a print command may run before it is stopped; 0 or less: no limit.
int getPrintCommandTimeout();
// PDF prints of RGB pages embed JPEG (photographs) instead of lossless data.
bool getPrintPdfJpeg();
int getBrushListUpdateInterval();
int getDrawToImageParameter();
// Private temporary folder, with a trailing '/'.
QString getTmpDir();

// With a name: every word of PRINT_COMMAND that begins with "-P" becomes
// "-P" and the name, quoted for kp_split_command where it needs it so that
// it stays one word; the rest of the text is kept and the result is kept as
// PRINT_COMMAND.
QString printCommandForPrinter(const QString &printerName);
// Argument vector for running PRINT_COMMAND without a shell: the printer
// name goes into its "-P" word as one argument, "%d" becomes the copies.
QStringList printCommandArguments(const QString &printerName, int copies);

QString manualLanguageCode();
QString helpLanguageCode();

// Point size whose height (less the descent) best meets the pixel height;
// the font keeps the last size tried.
int fitFontPointSize(QFont &font, int pixelHeight);

// month 1 to 12.
QString formatDate(int day, int month, int year);
QString formatDateTime(time_t time);
