// QtValues: the program's values as Qt's: byte strings as QString, 0x00BBGGRR colours as QColor.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <string>

namespace tovrelin {

// The bytes read as UTF-8.
QString FromBytes(const std::string& bytes);

QColor ToQtColor(int32_t colour);
int32_t FromQtColor(const QColor& colour);

} // namespace tovrelin
