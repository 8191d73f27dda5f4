// The texts that set each program apart from the others, in one place: its
// banner title, with the project's version, and its first usage line.
#pragma once

#include "common/frame/frame.h"
#include "common/frame/suite_version.h"  // made by the build: SUITE_VERSION

namespace frame {

// The lines of --help after the usage line: each program's own options and
// arguments (the frame adds --help and --version).
inline constexpr HelpLine tavo_help{
    "TAVO", "environment: the nodelist directory (SET TAVO=<path_of_files>); unset: the current one"};
// The fallback named here repeats the default of WorkArea's list_stem, "nodelist.", so the two
// must change together.
inline constexpr HelpLine tavo_list_help{
    "TAVO_LIST", "environment: the nodelists' base name (nodelist for nodelist.NNN); unset or empty: nodelist"};
// Its fallback likewise repeats WorkArea's diff_stem, "nodediff.".
inline constexpr HelpLine tavo_diff_help{
    "TAVO_DIFF", "environment: the nodediffs' base name (nodediff for nodediff.NNN); unset or empty: nodediff"};
// help_text prints the entries in this order and pads each item to the widest one plus two blanks.
// Here that is nine characters (TAVO_LIST, --version), so -d is followed by nine blanks.
inline constexpr HelpLine korven_help[] = {
    {"-d", "delete the compressed nodediff too, or the full list's archive, once the new nodelist is complete"},
    {"-1", "make one step only, the next nodelist, though later nodediffs lie there too"},
    tavo_help,
    tavo_list_help,
    tavo_diff_help,
    {"COMSPEC",
     "environment: the command interpreter that starts the unpacker, by its absolute path; unset, empty "
     "or relative: a command.com found as the unpackers are, else none"},
    {"PATH",
     "environment, not on Windows: its absolute directories, searched after korven's own for the "
     "unpackers and command.com"},
};
// The first item, twelve characters long, sets the column: TAVO is followed by ten blanks.
inline constexpr HelpLine mirask_help[] = {
    {"<zone>:<net>", "the net to copy, such as 2:5020, into <zone>_<net>.NNN in the nodelist directory"},
    tavo_help,
    tavo_list_help,
    tavo_diff_help,
};
inline constexpr HelpLine teblon_help[] = {tavo_help, tavo_list_help, tavo_diff_help};
// The two redirections are listed for the reader only: the shell takes them off the command line,
// so they don't count in argc. The last three entries stand in order of precedence.
inline constexpr HelpLine vardus_help[] = {
    {"ok", "the one argument: list the nodelist that comes on standard input"},
    {"< nodelist", "the nodelist, on standard input"},
    {"> text", "the table, on standard output: CP437 bytes, or UTF-8 on a UTF-8 terminal"},
    {"LC_ALL",
     "environment, not on Windows: the first of LC_ALL, LC_CTYPE and LANG set names the terminal's "
     "code set (UTF-8 or not)"},
    {"LC_CTYPE", "environment: read where LC_ALL is unset or empty"},
    {"LANG", "environment: read where LC_ALL and LC_CTYPE are unset or empty"},
};

// The title is part of a seal: frame.cpp computes one from it and credit_line at build time, and
// show_banner computes it again from the running program. A title shown as a banner must therefore
// also stand in known_titles. SUITE_VERSION has to be a string literal, as it is joined to the
// title by adjacency.
inline constexpr ProgramTexts korven_texts{"KORVEN - Nodelist Generator ver. " SUITE_VERSION, "usage: KORVEN [-d] [-1]",
                                           korven_help, "korven"};
inline constexpr ProgramTexts mirask_texts{"MIRASK - Nodelist Network ver. " SUITE_VERSION,
                                           "usage: MIRASK <zone>:<net>", mirask_help, "mirask"};
// The last field is the name help_text hands to host::manual_page_reference for its closing line.
inline constexpr ProgramTexts teblon_texts{"TEBLON - Nodelist Check ver. " SUITE_VERSION, "usage: TEBLON", teblon_help,
                                           "teblon"};
inline constexpr ProgramTexts vardus_texts{"VARDUS - Nodelist Listing ver. " SUITE_VERSION,
                                           "usage: VARDUS ok < nodelist [> text]", vardus_help, "vardus"};

// The two unpackers that korven starts answer --help and --version as well;
// they show no banner.
inline constexpr HelpLine pkunzip_help[] = {
    {"-o", "the one switch: extract every member, replacing a file of the same name"},
    {"<archive>", "the ZIP archive, such as nodediff.Z74"},
    {"<directory>", "where the members go; none: the current directory"},
};
// The switch differs from pkunzip's: -r here, -o there.
inline constexpr HelpLine pkunpak_help[] = {
    {"-r", "the one switch: extract every member, replacing a file of the same name"},
    {"<archive>", "the ARC archive, such as nodediff.A74"},
    {"<directory>", "where the members go; none: the current directory"},
};
// This title and pkunpak's are not in known_titles, so show_banner would end the run with "banner
// altered!" for them. --version prints the title without that check.
inline constexpr ProgramTexts pkunzip_texts{"PKUNZIP - Nodediff Unpacker (ZIP) ver. " SUITE_VERSION,
                                            "usage: pkunzip -o <archive> [<directory>]", pkunzip_help, "pkunzip"};
// answer_help_or_version acts only when argc is 2: "pkunpak --help" is answered, while "pkunpak
// --help x" goes on to the program's own check.
inline constexpr ProgramTexts pkunpak_texts{"PKUNPAK - Nodediff Unpacker (ARC) ver. " SUITE_VERSION,
                                            "usage: pkunpak -r <archive> [<directory>]", pkunpak_help, "pkunpak"};

}  // namespace frame
