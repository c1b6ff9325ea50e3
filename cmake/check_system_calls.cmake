# Fails when a file of src/ outside the platform layer includes a system header or calls the
# system itself: every file, process, socket and terminal operation of the program goes through
# src/platform/, whose files have a form for each system. (The reference server is a Linux
# program of its own, outside src/, and is not read.)
# Usage: cmake -DROOT=<source tree> -DRULES=<rules file> -DEXCEPTIONS=<list file>
#              -P check_system_calls.cmake
# The rules file is the layer check's ("<layer>|<folder relative to ROOT>|..."); every layer whose
# folder lies under src/ is read, except src/platform. The list file names, one a line relative to
# ROOT ('#' starts a comment), the files still allowed their calls for now; a listed file that no
# longer holds one (or is gone) is reported too, so that the list only shrinks.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT OR NOT RULES OR NOT EXCEPTIONS)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -DRULES=<rules file> "
                      "-DEXCEPTIONS=<list file> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
set(platform_folder src/platform)

# Headers of POSIX, of Linux and of Windows (the C and C++ standard headers are everyone's).
set(system_headers
  "<(unistd|fcntl|dirent|poll|termios|pthread|netdb|dlfcn|pwd|grp|spawn|strings|syslog|sched"
  "|semaphore|utime|libgen|fnmatch|glob|langinfo|iconv|wordexp|ifaddrs|mntent|windows"
  "|winsock2?|ws2tcpip|iphlpapi|io|direct|process|share|conio|wincrypt|shlobj|shellapi)[.]h>"
  "|<(sys|netinet|arpa|linux|asm)/[^>]*>")
list(JOIN system_headers "" system_headers)
set(include_pattern "^[ \t]*#[ \t]*include[ \t]*(${system_headers})")

# Calls whose names say what they are, qualified or not.
set(plain_calls
  "pread|pread64|pwrite|pwrite64|preadv|pwritev|lseek|lseek64|unlink|unlinkat|openat|fchmod"
  "|fchown|fstat|fstat64|lstat|fstatat|fsync|fdatasync|ftruncate|truncate64|mkstemp|mkostemp"
  "|mkdtemp|getpid|getppid|getuid|geteuid|isatty|ttyname|readlink|symlink|umask|flock|fcntl"
  "|ioctl|mmap|munmap|madvise|opendir|fdopendir|readdir|closedir|mkdir|rmdir|chdir|fchdir|getcwd"
  "|realpath|sync_file_range|copy_file_range|sendfile|posix_fadvise|posix_fallocate|fork|vfork"
  "|execv|execvp|execve|execl|execlp|waitpid|posix_spawn|posix_spawnp|setsockopt|getsockopt"
  "|getaddrinfo|freeaddrinfo|gethostbyname|inet_pton|inet_ntop|sigaction|sigprocmask"
  "|pthread_[a-z_]+|strcasecmp|strncasecmp|tcgetattr|tcsetattr|dlopen|dlsym|dlclose|nanosleep"
  "|usleep|localtime_r|gmtime_r|getpwuid|getpwnam|getgrnam|_open|_close|_read|_write"
  "|_lseeki64|_unlink|_commit|_get_osfhandle|_open_osfhandle|_fstat64|_fstati64|_stat64"
  "|_chsize_s|_filelengthi64|_getpid|_isatty|_mkdir|_rmdir|_getcwd|_wopen|_wunlink|_stricmp")
list(JOIN plain_calls "" plain_calls)
# Calls whose short names are common words: only in their global, system form (::open).
set(global_calls
  "open|close|read|write|stat|access|link|pipe|dup|dup2|kill|sleep|remove|rename|chmod|chown"
  "|select|poll|send|recv|sendto|recvfrom|connect|bind|listen|accept|socket|shutdown|truncate"
  "|sync|wait|signal|alarm|pause|getenv|setenv|unsetenv|system|popen|pclose|exit|_exit")
list(JOIN global_calls "" global_calls)
set(call_pattern "(^|[^A-Za-z0-9_.>:]|::)(${plain_calls})[ \t]*[(]|::(${global_calls})[ \t]*[(]")
# The open flags and the status record of POSIX.
set(name_pattern
  "(^|[^A-Za-z0-9_])(_?O_(RDONLY|WRONLY|RDWR|CREAT|TRUNC|EXCL|APPEND|CLOEXEC|NOFOLLOW|DIRECTORY"
  "|TMPFILE|NONBLOCK|SYNC|DSYNC|NOINHERIT|BINARY)|S_IS(REG|DIR|LNK)|struct[ \t]+stat)"
  "($|[^A-Za-z0-9_])")
list(JOIN name_pattern "" name_pattern)

# The listed files, relative to ROOT.
set(excepted "")
file(STRINGS ${EXCEPTIONS} listed)
foreach(line IN LISTS listed)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(NOT line STREQUAL "")
    list(APPEND excepted "${line}")
  endif()
endforeach()

# What of a line is code: string and character literals and comments taken out, a qualified
# name's scope (std::, platform::) joined to the name, so that a name of the global scope (::)
# alone stands apart.
function(code_of line out)
  string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" line "${line}")
  string(REGEX REPLACE "'([^'\\\\]|\\\\.)*'" "''" line "${line}")
  string(REGEX REPLACE "/[*].*[*]/" "" line "${line}")
  string(REGEX REPLACE "//.*" "" line "${line}")
  string(REGEX REPLACE "[A-Za-z_][A-Za-z0-9_]*::" "Q" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

set(faults 0)
set(excepted_seen "")
file(STRINGS ${RULES} rules)
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" fields "${rule}")
  list(GET fields 1 folder)
  if(NOT folder MATCHES "^src/" OR folder STREQUAL platform_folder)
    continue()
  endif()
  file(GLOB files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cc)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown ${ROOT} ${file})
    file(READ ${file} content)
    # Nothing that looks like a system name: the file is clean without reading it line by line.
    if(NOT content MATCHES "#[ \t]*include[ \t]*(${system_headers})" AND
       NOT content MATCHES "${call_pattern}" AND NOT content MATCHES "${name_pattern}")
      continue()
    endif()
    # One element a line: the characters that CMake's lists give a meaning are set aside.
    string(REPLACE "\\" "<backslash>" content "${content}")
    string(REPLACE ";" "<semicolon>" content "${content}")
    string(REPLACE "[" "<open>" content "${content}")
    string(REPLACE "]" "<close>" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    set(found 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      string(REPLACE "<backslash>" "\\" line "${line}")
      string(REPLACE "<semicolon>" ";" line "${line}")
      string(REPLACE "<open>" "[" line "${line}")
      string(REPLACE "<close>" "]" line "${line}")
      set(what "")
      if(line MATCHES "${include_pattern}")
        set(what "${CMAKE_MATCH_1}")
      else()
        code_of("${line}" code)
        if(code MATCHES "${call_pattern}")
          set(what "${CMAKE_MATCH_2}${CMAKE_MATCH_3}(")
        elseif(code MATCHES "${name_pattern}")
          set(what "${CMAKE_MATCH_2}")
        endif()
      endif()
      if(what STREQUAL "")
        continue()
      endif()
      math(EXPR found "${found} + 1")
      if(shown IN_LIST excepted)
        continue()
      endif()
      string(STRIP "${line}" text)
      message(NOTICE "${shown}:${number}: ${text}: '${what}' belongs in ${platform_folder}/")
      math(EXPR faults "${faults} + 1")
    endforeach()
    if(shown IN_LIST excepted AND found GREATER 0)
      list(APPEND excepted_seen "${shown}")
    endif()
  endforeach()
endforeach()

foreach(shown IN LISTS excepted)
  if(NOT shown IN_LIST excepted_seen)
    message(NOTICE "${shown}: listed in ${EXCEPTIONS} but calls the system no more: "
                   "take it off the list")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} system call(s) or header(s) outside ${platform_folder}/")
endif()
