# Read by CMake after its platform files (CMAKE_USER_MAKE_RULES_OVERRIDE of the toolchain file
# mingw-w64-x86_64.cmake): find_library takes static archives only, never an import library
# (.dll.a), so that no program of the Windows build needs a DLL that Windows does not have.
# mingw-w64's own import libraries of Windows's DLLs are named lib<name>.a and still found.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
