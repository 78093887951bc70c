// QtValues: the program's values as Qt's: byte strings as QString, 0x00BBGGRR colours as QColor.
#include "widgets/QtValues.h"

namespace tovrelin {

QString FromBytes(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QColor ToQtColor(int32_t colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

int32_t FromQtColor(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return static_cast<int32_t>(static_cast<uint32_t>(rgb.red()) |
                                (static_cast<uint32_t>(rgb.green()) << 8) |
                                (static_cast<uint32_t>(rgb.blue()) << 16));
}

} // namespace tovrelin
