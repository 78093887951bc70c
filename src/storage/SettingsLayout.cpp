// SettingsLayout: the record's side of the settings file's table.
#include "storage/SettingsLayout.h"

namespace tovrelin {

namespace {

// Checks at compile time that the table's entry at index i describes line i + 1, and turns a
// record's field into the number or text a live home would hold, with the conversion chosen by the
// field's type.
constexpr bool LinesInFileOrder()
{
    for (std::size_t i = 0; i < kSettingsLayout.size(); ++i) {
        if (kSettingsLayout[i].number != static_cast<int>(i) + 1)
            return false;
    }
    return true;
}
static_assert(LinesInFileOrder(), "the table lists the lines 1 to 21 in order");

} // namespace

LiveValue RecordValue(const Settings& record, const SettingsLine& line)
{
    return std::visit(
        [&](auto member) -> LiveValue {
            const auto& value = record.*member;
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, BadWords>)
                return JoinBadWords(value.List());
            else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
                return value;
            else
                return static_cast<int64_t>(value);
        },
        line.field);
}

} // namespace tovrelin
