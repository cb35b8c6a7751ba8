// Numbered texts of the chosen language.
#ifndef DSN_CORE_MESSAGECATALOG_H
#define DSN_CORE_MESSAGECATALOG_H

#include <QByteArray>
#include <QString>

class MessageCatalog {
public:
    // Numbers 0 to 999; a larger number read from a file is taken modulo count.
    static constexpr int count = 1000;

    // Path of the message file of a language in the "msg" folder beside the
    // program; a code that is not three lower-case letters gives "eng".
    static QString filePath(const QString& languageCode);
    // Reads a message file; false when it cannot be opened (nothing changes).
    static bool loadFile(const QString& path);
    // Empties every text and the date words.
    static void clear();

    static QString message(int n);
    static bool rightToLeft();
    // Day, month and year unit words (which 0, 1, 2); empty when unset.
    static QByteArray dateUnitWord(int which);
    // Month name 0 to 11; empty when message 312 does not hold it.
    static QByteArray monthName(int month);
};

bool loadMessageFile(const QString& languageCode);
QString getMessage(int n);
bool isRightToLeft();

#endif
