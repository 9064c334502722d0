# The version of the Debian packages and the date of their changelog, from
# the state of the source tree.
#
# apt installs a package file only when its version sorts later than the
# installed one ("already the newest version" otherwise), so every build
# from a changed source needs a later version, and two builds of the same
# source the same one:
#
#   2026.12.1.0+git215-1                   the 215th commit
#   2026.12.1.0+git215.changed20261217153000-1
#                                          the 215th commit with changed
#                                          files, the newest changed at that
#                                          time (UTC)
#   2026.12.1.0-1                          a source tree without its git
#                                          history (an unpacked archive, a
#                                          shallow clone):
#                                          raise the Debian revision
#                                          TAVELIN_PACKAGE_RELEASE to
#                                          replace an installed build
#
# The commit count only grows along a branch's history; builds of other
# branches may sort in any order among each other.

# Reads the state of the source tree `source`:
#   commits_var  the number of commits up to HEAD; empty when `source` is not
#                the top of a git work tree, the clone is shallow or git is
#                missing
#   changed_var  when tracked files differ from HEAD: the newest change time
#                of those still there (UTC, YYYYMMDDhhmmss), or the current
#                time when only deletions are left; empty otherwise
#   epoch_var    the time of the source in seconds since 1970: the commit time
#                of HEAD, else the environment's SOURCE_DATE_EPOCH, else the
#                change time of `source`/CMakeLists.txt (git archive gives
#                every file the commit time)
function(tavelin_source_state source commits_var changed_var epoch_var)
  set(commits "")
  set(changed "")
  set(epoch "")
  find_program(TAVELIN_GIT git)
  if(TAVELIN_GIT)
    # Only the source's own repository counts, not one that an unpacked
    # archive happens to lie in.
    execute_process(COMMAND ${TAVELIN_GIT} -C ${source} rev-parse --show-toplevel
      RESULT_VARIABLE status OUTPUT_VARIABLE top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${source}" real_source)
    if(status EQUAL 0)
      file(REAL_PATH "${top}" top)
    endif()
    if(status EQUAL 0 AND top STREQUAL real_source)
      execute_process(COMMAND ${TAVELIN_GIT} -C ${source} log -1 --format=%ct
        OUTPUT_VARIABLE epoch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      # A shallow clone counts only the commits it holds, the same number
      # for every later commit: it has no count.
      execute_process(COMMAND ${TAVELIN_GIT} -C ${source} rev-parse --is-shallow-repository
        OUTPUT_VARIABLE shallow ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT shallow STREQUAL "true")
        execute_process(COMMAND ${TAVELIN_GIT} -C ${source} rev-list --count HEAD
          RESULT_VARIABLE status OUTPUT_VARIABLE commits ERROR_QUIET
          OUTPUT_STRIP_TRAILING_WHITESPACE)
      endif()
      if(NOT status EQUAL 0 OR NOT commits MATCHES "^[0-9]+$")
        set(commits "")
      endif()
    endif()
  endif()
  if(NOT commits STREQUAL "")
    # Changes to tracked files, staged or not; untracked files (build
    # folders among them) do not count.
    execute_process(
      COMMAND ${TAVELIN_GIT} -C ${source} -c core.quotePath=false diff --name-only HEAD --
      OUTPUT_VARIABLE names ERROR_QUIET)
    if(NOT names STREQUAL "")
      string(TIMESTAMP changed "%Y%m%d%H%M%S" UTC)
      set(newest "")
      string(REPLACE ";" "\\;" names "${names}")
      string(REPLACE "\n" ";" names "${names}")
      foreach(name IN LISTS names)
        if(NOT name STREQUAL "" AND EXISTS "${source}/${name}")
          file(TIMESTAMP "${source}/${name}" at "%Y%m%d%H%M%S" UTC)
          if(at STRGREATER newest)
            set(newest "${at}")
          endif()
        endif()
      endforeach()
      if(NOT newest STREQUAL "")
        set(changed "${newest}")
      endif()
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${source}/CMakeLists.txt" epoch "%s" UTC)
  endif()
  set(${commits_var} "${commits}" PARENT_SCOPE)
  set(${changed_var} "${changed}" PARENT_SCOPE)
  set(${epoch_var} "${epoch}" PARENT_SCOPE)
endfunction()

# The upstream part of the package version: `project_version`, then
# +git<commits> when the commit count is known, then .changed<changed> when
# tracked files were changed.
function(tavelin_upstream_version out project_version commits changed)
  set(version "${project_version}")
  if(NOT commits STREQUAL "")
    string(APPEND version "+git${commits}")
    if(NOT changed STREQUAL "")
      string(APPEND version ".changed${changed}")
    endif()
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# The date of a Debian changelog entry (RFC 2822, in UTC) for the time
# `epoch`, seconds since 1970.
function(tavelin_changelog_date out epoch)
  # string(TIMESTAMP) formats the time SOURCE_DATE_EPOCH names, when set.
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  if(saved STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
  else()
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  endif()
  set(${out} "${date}" PARENT_SCOPE)
endfunction()
