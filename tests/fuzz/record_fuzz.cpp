// korven's record from any bytes: it is read or refused, never a crash, and
// every record it reads names only bare DOS names of the kinds its lines
// allow, and reads back the same once written again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/names/dos_names.h"
#include "korven/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const files::WorkArea area;
    std::string why;
    auto record = files::parse_record(text, area, &why);
    if (!record) {
        if (why.empty()) std::abort();  // a refusal says what is wrong
        return 0;
    }
    auto bare = [](const std::string& name) { return names::is_dos_8_3_name(name); };
    for (const auto& name : record->members)
        if (!bare(name)) std::abort();
    for (const auto& name : record->added)
        if (!bare(name)) std::abort();
    for (const auto& [hidden, own] : record->set_aside)
        if (!bare(own) || hidden != std::string(files::aside_prefix) + own) std::abort();
    for (const auto& name : record->used) {
        bool hidden = false;
        for (const auto& aside : record->set_aside) hidden = hidden || aside.first == name;
        if (!hidden && !bare(name)) std::abort();
    }
    if (record->committed && !files::is_nodelist_name(record->new_nodelist, area.list_stem)) std::abort();
    auto again = files::parse_record(korven::record_text(*record), area);
    if (!again || korven::record_text(*again) != korven::record_text(*record)) std::abort();
    return 0;
}
