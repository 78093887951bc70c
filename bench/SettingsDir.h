// The benchmarks' settings folder: the program pointed at a folder of their own, its file written.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tovrelin::bench {

// Points the program's settings directory into dir and writes its settings file there: the
// default settings, with the lines given (numbered from 1) changed. False when the file cannot
// be written.
inline bool UseSettingsIn(const QTemporaryDir& dir,
                          std::initializer_list<std::pair<int, std::string>> changed)
{
    std::vector<std::string> lines = {"800",
                                      "51",
                                      "10",
                                      "10",
                                      "10000",
                                      "200",
                                      "26",
                                      "65280",
                                      "16776960",
                                      "127.0.0.1",
                                      "31337",
                                      "300",
                                      "400",
                                      "400",
                                      "200",
                                      "bad;no answer;",
                                      "Times New Roman",
                                      "Times New Roman",
                                      "200",
                                      "200",
                                      "12"};
    for (const auto& [number, value] : changed)
        lines.at(static_cast<std::size_t>(number - 1)) = value;
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("XDG_STATE_HOME", (dir.path() + QStringLiteral("/state")).toUtf8());
    QDir(dir.path()).mkpath(QStringLiteral("tovrelin"));
    QFile file(dir.path() + QStringLiteral("/tovrelin/vorn.ini"));
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
}

} // namespace tovrelin::bench
