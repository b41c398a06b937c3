/* The program's version, in one place: the VERSIONINFO block of tessik.rc reads it,
   and the program reads it back from its own resource at run time. */
#pragma once

#define TESSIK_FILEVERSION 1, 7, 302, 1210
#define TESSIK_FILEVERSION_TEXT "1.7.302.1210"
#define TESSIK_PRODUCTVERSION 1, 7, 302, 1210
#define TESSIK_PRODUCTVERSION_TEXT "1.0.0.0"
