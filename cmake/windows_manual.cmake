# Makes a manual page for the Windows zip: the page with its EXAMPLES
# section replaced by the Windows one (commands for cmd.exe), and its words
# about cron and the journal put as a Windows operator meets them.
#   cmake -DPAGE=man/korven.1 -DEXAMPLES=man/windows/korven.examples -DOUTPUT=... -P windows_manual.cmake
file(READ ${PAGE} page)
file(READ ${EXAMPLES} examples)
string(FIND "${page}" ".Sh EXAMPLES\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no EXAMPLES section")
endif()
string(SUBSTRING "${page}" ${start} -1 rest)
string(LENGTH ".Sh EXAMPLES\n" heading)
string(SUBSTRING "${rest}" ${heading} -1 after)
string(FIND "${after}" ".Sh " next)
string(SUBSTRING "${page}" 0 ${start} before)
string(SUBSTRING "${after}" ${next} -1 after)
string(REPLACE "a pipe or a journal (cron, systemd)" "a pipe (as weekly.bat's log)" before "${before}")
string(REPLACE "a pipe or a journal (cron, systemd)" "a pipe (as weekly.bat's log)" after "${after}")
file(WRITE ${OUTPUT} "${before}.Sh EXAMPLES\n${examples}${after}")
