#pragma once
// The values the settings store keeps, declared once: one row per stored value, in the
// store's order, read and written in that order. Each row gives the value's name in the
// store, the field it holds, its first-run value and, for the probe settings, the dialog's
// edit that shows it. The field's width is the conversion: a number read from the store or
// typed into the edit gives the field its low bits (an unsigned field takes the bit pattern
// of a signed 32-bit number); the field gives the store its value zero-extended, and the edit
// its unsigned decimal text.
//
// Loading, saving, the defaults, showing in the dialog and taking from it all run over these
// rows (option/StoredSettings.cpp, option/OptionForm.cpp); tests and benchmarks take the names
// from here (scripts/settings-table.py reads this file for the scripts). A new setting is a
// row here, its field, and its label and edit in the dialog's design.
//
// This header includes nothing of the form library, so that the end-to-end test programs can
// include it beside <windows.h>.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "probe/ProbeSettings.h"

namespace tessik {

// The stored attributes of the log font: the font chooser's font, face and style aside
// (option/LogFont.h puts them on a font and takes them from one).
struct StoredFontValues {
  std::uint32_t Color = 0;    // 0x00BBGGRR
  std::int32_t Size = 0;      // points
  std::uint8_t Charset = 0;   // Windows character-set number
};

// One stored value of a record (the probe settings, or the log font's attributes).
template <class Record>
struct StoredValue {
  const char* Name;       // the value's name in the store
  std::uint32_t Default;  // its first-run value
  const char* EditName;   // the dialog's edit that shows it; nullptr where none does
  std::uint32_t (*Get)(const Record& record);              // the field, zero-extended
  void (*Take)(Record& record, std::int32_t number);       // a number into the field: its low bits
};

template <auto Field, class Record>
constexpr StoredValue<Record> Stored(const char* name, std::uint32_t initial, const char* edit = nullptr) {
  using Type = std::remove_cvref_t<decltype(std::declval<Record&>().*Field)>;
  return {name, initial, edit,
          [](const Record& record) { return static_cast<std::uint32_t>(record.*Field); },
          [](Record& record, std::int32_t number) { record.*Field = static_cast<Type>(number); }};
}

// The dialog's component names mislead where a label stands beside another row's edit:
// Edit1 shows Timeout (labelled by Label1 "超时参数值=", Label2 "毫秒"); Edit2 shows Interval
// (Label7 "发送间隔量=", Label8 "毫秒"); Edit3 shows PacketSize (Label5 "数据包大小=", Label6
// "字节"); Edit4 shows PacketCount (Label3 "数据包数量=", Label4 "个/次").
inline constexpr StoredValue<ProbeSettings> kProbeSettingValues[] = {
    //                                        name        first run  edit
    Stored<&ProbeSettings::Timeout, ProbeSettings>("Ftimeout", 4000, "Edit1"),
    Stored<&ProbeSettings::Interval, ProbeSettings>("interval", 1000, "Edit2"),
    Stored<&ProbeSettings::PacketSize, ProbeSettings>("Fsize", 30, "Edit3"),
    Stored<&ProbeSettings::PacketCount, ProbeSettings>("sent", 4, "Edit4"),
};

// After the probe settings in the store. The first-run values are the log font's design:
// red, 9 points, GB2312.
inline constexpr StoredValue<StoredFontValues> kLogFontValues[] = {
    Stored<&StoredFontValues::Color, StoredFontValues>("FontColor", 255),
    Stored<&StoredFontValues::Size, StoredFontValues>("FontSize", 9),
    Stored<&StoredFontValues::Charset, StoredFontValues>("FontCharset", 134),
};

inline constexpr std::size_t kStoredValueCount = std::size(kProbeSettingValues) + std::size(kLogFontValues);

// Every stored value's name and first-run value, in the store's order.
struct StoredValueName {
  const char* Name;
  std::uint32_t Default;
};
constexpr std::array<StoredValueName, kStoredValueCount> StoredValueNames() {
  std::array<StoredValueName, kStoredValueCount> names{};
  std::size_t at = 0;
  for (const auto& value : kProbeSettingValues) names[at++] = {value.Name, value.Default};
  for (const auto& value : kLogFontValues) names[at++] = {value.Name, value.Default};
  return names;
}

// A record with every field at its first-run value.
template <class Record, std::size_t N>
constexpr Record Defaults(const StoredValue<Record> (&values)[N]) {
  Record record{};
  for (const auto& value : values) value.Take(record, static_cast<std::int32_t>(value.Default));
  return record;
}

}  // namespace tessik
