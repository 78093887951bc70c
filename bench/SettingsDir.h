#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <initializer_list>
#include <string>

namespace tovrelin::bench {

// Points the program's settings directory into dir and writes its settings file there, one
// line for each value; false when the file cannot be written.
inline bool UseSettingsIn(const QTemporaryDir& dir, std::initializer_list<std::string> lines)
{
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QDir(dir.path()).mkpath(QStringLiteral("tovrelin"));
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    QFile file(dir.path() + QStringLiteral("/tovrelin/vorn.ini"));
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
}

} // namespace tovrelin::bench
