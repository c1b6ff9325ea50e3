/* The C interface of the zip and unzip libraries (libizip_zip.so, libizip_unz.so) that the client
 * loads at run time: callback blocks, the Zip option record, the archive command, the UnZip
 * command record, the entry points and their result codes.
 *
 * The records keep the field order of the 32-bit originals, whose byte offsets are given in each
 * field's comment as "w32 N". On x86-64 a pointer takes 8 bytes, so the records grow; the x86-64
 * offsets are given as "x64 N" and checked at compile time below. Fields that this program never
 * sets are named reserved_<w32 offset> and must be zero. */
#ifndef VXFER_IZIP_API_H_
#define VXFER_IZIP_API_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(IZIP_BUILDING_LIBRARY) && defined(_WIN32)
#define IZIP_EXPORT __declspec(dllexport)
#elif defined(IZIP_BUILDING_LIBRARY)
#define IZIP_EXPORT __attribute__((visibility("default")))
#else
#define IZIP_EXPORT
#endif

/* ------------------------------------------------------------------ file names and versions */

/* The file names are the build's choice (the Windows build names them IZIP_ZIP.DLL and
   IZIP_UNZ.DLL). */
#ifndef IZIP_ZIP_LIBRARY_NAME
#define IZIP_ZIP_LIBRARY_NAME "libizip_zip.so"
#endif
#ifndef IZIP_UNZ_LIBRARY_NAME
#define IZIP_UNZ_LIBRARY_NAME "libizip_unz.so"
#endif
#define IZIP_ZIP_FILE_VERSION_TEXT "2.3"
#define IZIP_UNZ_FILE_VERSION_TEXT "5.51"
#define IZIP_COMPANY_NAME_TEXT "Info-ZIP"

/* The version resource of a library: its file version and company name. */
typedef struct IzVersionInfo {
  const char* file_version; /* "2.3" (zip) or "5.51" (unzip) */
  const char* company_name; /* "Info-ZIP" */
} IzVersionInfo;

/* Exported by both libraries under this name; optional (a library without it is accepted). */
#define IZIP_VERSION_SYMBOL "IzGetVersionInfo"
typedef const IzVersionInfo* (*IzGetVersionInfoFn)(void);

/* ------------------------------------------------------------------ callbacks */

/* Message output: a text of `size` bytes (not terminated) that the library wants shown.
 * Returns the number of bytes taken (normally `size`). */
typedef int (*IzPrintFn)(const char* text, uint32_t size);
/* Comment (zip): fills `buffer` (IZIP_COMMENT_CAPACITY bytes) with a terminated comment.
 * Returns 1. */
typedef int (*IzCommentFn)(char* buffer);
/* Password (both): may write a terminated password of at most `size` - 1 bytes to `buffer`.
 * `prompt` and `entry_name` say what for. Returns 1 when it answered (an empty text means no
 * password). */
typedef int (*IzPasswordFn)(char* buffer, int size, const char* prompt, const char* entry_name);
/* Service (both): called once per file added (zip, after the archive is complete) or extracted
 * (unzip, once the file is complete under its final name), with the entry's name and its
 * uncompressed size. Returns 0 to go on; unzip stops with IZ_UNZ_USER_ABORT on any other value. */
typedef int (*IzServiceFn)(const char* entry_name, uint64_t size);
/* Sound (unzip): never used by this program; may be null. */
typedef void (*IzSoundFn)(void);
/* Replace question (unzip): called for an existing file when overwriting is not forced.
 * Returns IZ_REPLACE_YES or IZ_REPLACE_NO. */
typedef int (*IzReplaceFn)(const char* file_name);

#define IZ_REPLACE_NO 100  /* keep the existing file, skip the entry */
#define IZ_REPLACE_YES 102 /* replace the existing file */
#define IZIP_COMMENT_CAPACITY 256
#define IZIP_PASSWORD_CAPACITY 81

/* One listed entry, given to the application message callback. */
typedef struct IzListedEntry {
  uint64_t uncompressed_size;
  uint64_t compressed_size;
  uint32_t ratio_permille;                 /* space saved, in tenths of a percent (0..1000) */
  uint32_t month, day, year, hour, minute; /* modification time (local), 1-based month/day */
  uint32_t crc;
  int32_t encrypted;  /* 1 when the entry is encrypted */
  const char* method; /* "Stored", "Defl:N", or another short method name */
  const char* name;   /* the entry's name as stored (terminated) */
} IzListedEntry;

/* Application message (unzip, list mode): called once per listed entry. Returns 0 to go on;
 * any other value stops the listing with IZ_UNZ_USER_ABORT. */
typedef int (*IzAppMessageFn)(const IzListedEntry* entry);

/* Zip callback block, given to ZpInit. w32: 16 bytes; x64: 32 bytes. */
typedef struct IzZipCallbacks {
  IzPrintFn print;       /* w32 0,  x64 0  */
  IzCommentFn comment;   /* w32 4,  x64 8  */
  IzPasswordFn password; /* w32 8,  x64 16 */
  IzServiceFn service;   /* w32 12, x64 24 */
} IzZipCallbacks;

/* UnZip callback block: six entry points, then five counters that the caller leaves at zero and
 * that the library fills after a listing. w32: 44 bytes (eleven 32-bit slots); x64: 72 bytes. */
typedef struct IzUnzipCallbacks {
  IzPrintFn print;            /* w32 0,  x64 0  */
  IzSoundFn sound;            /* w32 4,  x64 8  (none) */
  IzReplaceFn replace;        /* w32 8,  x64 16 */
  IzPasswordFn password;      /* w32 12, x64 24 */
  IzAppMessageFn app_message; /* w32 16, x64 32 */
  IzServiceFn service;        /* w32 20, x64 40 */
  uint32_t total_compressed;  /* w32 24, x64 48: listed bytes, compressed (saturates) */
  uint32_t total_size;        /* w32 28, x64 52: listed bytes, uncompressed (saturates) */
  uint32_t ratio_permille;    /* w32 32, x64 56: space saved over the listing */
  uint32_t entry_count;       /* w32 36, x64 60: entries listed */
  uint32_t comment_length;    /* w32 40, x64 64: length of the archive comment */
} IzUnzipCallbacks;

/* ------------------------------------------------------------------ Zip records */

/* Zip option record, given to ZpSetOptions. w32: 128 bytes; x64: 136 bytes. */
typedef struct IzZipOptions {
  int32_t reserved_0;           /* w32 0,   x64 0   */
  const char* root_folder;      /* w32 4,   x64 8:  names are taken relative to it; null or
                                   empty = the process's current folder */
  int32_t reserved_8[7];        /* w32 8,   x64 16  */
  int32_t no_directory_entries; /* w32 36,  x64 44: 1 = add no entries for folders */
  int32_t reserved_40[3];       /* w32 40,  x64 48  */
  int32_t quiet;                /* w32 52,  x64 60: 1 = no progress messages */
  int32_t reserved_56[2];       /* w32 56,  x64 64  */
  int32_t junk_directories;     /* w32 64,  x64 72: 1 = store names without their folders */
  int32_t reserved_68[2];       /* w32 68,  x64 76  */
  int32_t remove_added_files;   /* w32 76,  x64 84: 1 = delete each file once it is in the
                                   completed archive */
  int32_t reserved_80[11];      /* w32 80,  x64 88  */
  char level;                   /* w32 124, x64 132: '0' store, '1'..'9' deflate at that
                                   level, 0 the library's default (deflate level 6) */
  char reserved_125[3];         /* w32 125, x64 133 */
} IzZipOptions;

/* Archive command, given to ZpArchive. w32: 12 bytes; x64: 24 bytes. */
typedef struct IzArchiveCommand {
  int32_t name_count;       /* w32 0, x64 0: number of names */
  const char* archive;      /* w32 4, x64 8: the archive to create or update */
  const char* const* names; /* w32 8, x64 16: files, folders or wildcard patterns ('*', '?',
                               '[...]'; a last component "*.*" means every file) */
} IzArchiveCommand;

/* ------------------------------------------------------------------ UnZip record */

/* UnZip command record, given to Wiz_SingleEntryUnzip. w32: 68 bytes; x64: 80 bytes. */
typedef struct IzUnzipCommand {
  int32_t reserved_0[3];         /* w32 0,  x64 0  */
  int32_t quiet;                 /* w32 12, x64 12: 0 all messages, 1 fewer, 2 none but errors */
  int32_t reserved_16[2];        /* w32 16, x64 16 */
  int32_t list_only;             /* w32 24, x64 24: 1 = list the entries, extract nothing */
  int32_t reserved_28[3];        /* w32 28, x64 28 */
  int32_t overwrite_all;         /* w32 40, x64 40: 1 = replace existing files without asking */
  int32_t reserved_44[4];        /* w32 44, x64 44 */
  const char* archive;           /* w32 60, x64 64: the archive to read */
  const char* extraction_folder; /* w32 64, x64 72: where to extract; null or empty = the
                                    process's current folder (created when missing) */
} IzUnzipCommand;

/* ------------------------------------------------------------------ entry points */

/* Zip: accepts the callback block (copied). Returns nonzero when accepted, 0 when refused. */
typedef int (*ZpInitFn)(const IzZipCallbacks* callbacks);
/* Zip: takes the options for the following ZpArchive calls (copied). Returns 1, or 0 when
 * refused. */
typedef int (*ZpSetOptionsFn)(const IzZipOptions* options);
/* Zip: adds the named files to the archive (created when missing; an entry of the same name is
 * replaced). The archive is replaced as a whole only when it is complete. Returns IZ_ZIP_OK or an
 * IZ_ZIP_ code. */
typedef int (*ZpArchiveFn)(const IzArchiveCommand* command);
/* UnZip: extracts or lists the entries matching one of the include patterns ("*.*" or "*" is
 * every entry; no include pattern is every entry too) and none of the exclude patterns. Before
 * extracting anything, an archive holding an absolute entry name or one that climbs out of the
 * extraction folder is refused as a whole (IZ_UNZ_SEVERE_ERROR). Each file is written to a
 * temporary file in its final folder and renamed once complete. Returns IZ_UNZ_OK or an IZ_UNZ_
 * code. */
typedef int (*WizSingleEntryUnzipFn)(int include_count, const char* const* include,
                                     int exclude_count, const char* const* exclude,
                                     const IzUnzipCommand* command, IzUnzipCallbacks* callbacks);

#define IZIP_ZP_INIT_SYMBOL "ZpInit"
#define IZIP_ZP_SET_OPTIONS_SYMBOL "ZpSetOptions"
#define IZIP_ZP_ARCHIVE_SYMBOL "ZpArchive"
#define IZIP_WIZ_UNZIP_SYMBOL "Wiz_SingleEntryUnzip"

/* Zip results. */
#define IZ_ZIP_OK 0
#define IZ_ZIP_FORMAT_ERROR 3 /* the existing archive is not a valid zip file */
#define IZ_ZIP_NO_MEMORY 4
#define IZ_ZIP_TEMP_FILE_ERROR 10 /* the temporary archive could not be made or renamed */
#define IZ_ZIP_READ_ERROR 11      /* a file could not be read while archiving */
#define IZ_ZIP_NOTHING_TO_DO 12   /* no name matched a file */
#define IZ_ZIP_WRITE_ERROR 14
#define IZ_ZIP_CREATE_ERROR 15 /* the archive could not be created */
#define IZ_ZIP_BAD_PARAMETERS                                \
  16 /* no archive name, no callbacks, or two files would be \
        stored under the same name */
#define IZ_ZIP_OPEN_ERROR                                 \
  18 /* a named file could not be opened (the others were \
        archived) */

/* UnZip results. */
#define IZ_UNZ_OK 0
#define IZ_UNZ_FORMAT_ERROR 2 /* damaged entry data (CRC or compressed data) */
#define IZ_UNZ_SEVERE_ERROR                                      \
  3 /* unusable archive, unsafe entry name, or an extracted file \
       could not be written */
#define IZ_UNZ_NO_MEMORY 4
#define IZ_UNZ_ARCHIVE_NOT_FOUND 9 /* missing, unreadable or not a zip file */
#define IZ_UNZ_BAD_PARAMETERS 10
#define IZ_UNZ_NO_MATCH 11 /* an include pattern other than "every entry" matched none */
#define IZ_UNZ_DISK_FULL 50
#define IZ_UNZ_USER_ABORT 80   /* a callback asked to stop */
#define IZ_UNZ_UNSUPPORTED 81  /* compression or encryption method not supported */
#define IZ_UNZ_BAD_PASSWORD 82 /* an encrypted entry without a usable password */

#if defined(IZIP_BUILDING_LIBRARY)
/* The exported entry points, declared here so that the libraries' definitions are checked
 * against the types above. The client never links them: it resolves them at run time. */
IZIP_EXPORT const IzVersionInfo* IzGetVersionInfo(void);
IZIP_EXPORT int ZpInit(const IzZipCallbacks* callbacks);
IZIP_EXPORT int ZpSetOptions(const IzZipOptions* options);
IZIP_EXPORT int ZpArchive(const IzArchiveCommand* command);
IZIP_EXPORT int Wiz_SingleEntryUnzip(int include_count, const char* const* include,
                                     int exclude_count, const char* const* exclude,
                                     const IzUnzipCommand* command, IzUnzipCallbacks* callbacks);
#endif

#ifdef __cplusplus
} /* extern "C" */

#include <cstddef>
#if defined(__x86_64__)
static_assert(offsetof(IzZipOptions, root_folder) == 8);
static_assert(offsetof(IzZipOptions, no_directory_entries) == 44);
static_assert(offsetof(IzZipOptions, quiet) == 60);
static_assert(offsetof(IzZipOptions, junk_directories) == 72);
static_assert(offsetof(IzZipOptions, remove_added_files) == 84);
static_assert(offsetof(IzZipOptions, level) == 132);
static_assert(sizeof(IzZipOptions) == 136);
static_assert(sizeof(IzArchiveCommand) == 24);
static_assert(offsetof(IzUnzipCommand, quiet) == 12);
static_assert(offsetof(IzUnzipCommand, list_only) == 24);
static_assert(offsetof(IzUnzipCommand, overwrite_all) == 40);
static_assert(offsetof(IzUnzipCommand, archive) == 64);
static_assert(offsetof(IzUnzipCommand, extraction_folder) == 72);
static_assert(sizeof(IzUnzipCommand) == 80);
static_assert(sizeof(IzZipCallbacks) == 32);
static_assert(offsetof(IzUnzipCallbacks, total_compressed) == 48);
static_assert(sizeof(IzUnzipCallbacks) == 72);
#endif
#endif /* __cplusplus */

#endif /* VXFER_IZIP_API_H_ */
