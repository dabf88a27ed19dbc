/* Writes every variable of a MAT-file again with matio, so that a test has
 * files from matio's writer holding values it chose itself:
 *
 *   matio_rewrite IN OUT 4|6|7
 *
 * Version 4 takes only what matio can store there: a variable matio refuses
 * is left out and named on standard error. Version 7 is compressed with
 * zlib. Exits 1 if IN cannot be read or OUT cannot be written. */
#include <stdio.h>
#include <string.h>

#include <matio.h>

int main(int argc, char *argv[]) {
  if (argc != 4 || (strcmp(argv[3], "4") != 0 && strcmp(argv[3], "6") != 0 &&
                    strcmp(argv[3], "7") != 0)) {
    fprintf(stderr, "usage: matio_rewrite IN OUT 4|6|7\n");
    return 2;
  }
  mat_t *in = Mat_Open(argv[1], MAT_ACC_RDONLY);
  if (in == NULL) {
    fprintf(stderr, "matio_rewrite: cannot open %s\n", argv[1]);
    return 1;
  }
  enum mat_ft version = strcmp(argv[3], "4") == 0 ? MAT_FT_MAT4 : MAT_FT_MAT5;
  mat_t *out = Mat_CreateVer(argv[2], NULL, version);
  if (out == NULL) {
    fprintf(stderr, "matio_rewrite: cannot create %s\n", argv[2]);
    Mat_Close(in);
    return 1;
  }
  enum matio_compression compression =
      strcmp(argv[3], "7") == 0 ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE;
  int written = 0;
  for (matvar_t *variable; (variable = Mat_VarReadNext(in)) != NULL; Mat_VarFree(variable)) {
    if (Mat_VarWrite(out, variable, compression) == 0) {
      ++written;
    } else {
      fprintf(stderr, "matio_rewrite: %s left out\n", variable->name);
    }
  }
  Mat_Close(in);
  if (Mat_Close(out) != 0 || written == 0) {
    fprintf(stderr, "matio_rewrite: writing %s failed\n", argv[2]);
    return 1;
  }
  return 0;
}
