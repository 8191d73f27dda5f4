# Makes a manual page for the Windows zip: the page with its EXAMPLES
# section (and, where the page has a Windows form of them, its ENVIRONMENT
# and DIAGNOSTICS sections) replaced by the Windows ones (commands for
# cmd.exe), its words about cron, the journal and the terminal put as a
# Windows operator meets them, Windows in its footer, and references to
# pages outside the suite, which the zip does not hold, as plain names.
#   cmake -DPAGE=man/korven.1 -DWINDOWS=man/windows/korven -DOUTPUT=... -P windows_manual.cmake
file(READ ${PAGE} page)

# The section's body, from its heading to the next one, replaced by the file's.
function(replace_section section file required)
  if(NOT EXISTS ${file})
    if(required)
      message(FATAL_ERROR "${file} is missing")
    endif()
    return()
  endif()
  file(READ ${file} body)
  string(FIND "${page}" ".Sh ${section}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${PAGE} has no ${section} section")
  endif()
  string(SUBSTRING "${page}" ${start} -1 rest)
  string(LENGTH ".Sh ${section}\n" heading)
  string(SUBSTRING "${rest}" ${heading} -1 after)
  string(FIND "${after}" ".Sh " next)
  string(SUBSTRING "${page}" 0 ${start} before)
  string(SUBSTRING "${after}" ${next} -1 after)
  set(page "${before}.Sh ${section}\n${body}${after}" PARENT_SCOPE)
endfunction()

replace_section(EXAMPLES ${WINDOWS}.examples TRUE)
replace_section(ENVIRONMENT ${WINDOWS}.environment FALSE)
replace_section(DIAGNOSTICS ${WINDOWS}.diagnostics FALSE)
string(REPLACE "a pipe or a journal (cron, systemd)" "a pipe (as weekly.bat's log)" page "${page}")
string(REPLACE "On a terminal a turning glyph" "In a console window a turning glyph" page "${page}")
string(REPLACE "/var/spool/fido/nodelist/" "C:\\efido\\enodelist\\e" page "${page}")
string(REGEX REPLACE "\n\\.Os[^\n]*" "\n.Os Windows" page "${page}")
foreach(own korven mirask teblon vardus pkunzip pkunpak)
  string(REPLACE ".Xr ${own} " ".Xr_own ${own} " page "${page}")
endforeach()
string(REGEX REPLACE "\n\\.Xr ([^ \n]+) ([0-9])" "\n.Em \\1(\\2)" page "${page}")
string(REPLACE ".Xr_own " ".Xr " page "${page}")
file(WRITE ${OUTPUT} "${page}")
