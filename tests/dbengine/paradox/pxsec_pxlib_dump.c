/* Reads a Paradox data file with pxlib and prints its field names, then each record's raw bytes in
 * hex, one record a line. Exit status 1 when pxlib cannot open the file. */
#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    pxdoc_t* doc = PX_new();
    if (!doc || PX_open_file(doc, argv[1]) < 0) return 1;
    int nf = PX_get_num_fields(doc), nr = PX_get_num_records(doc), size = 0;
    pxfield_t* fields = PX_get_fields(doc);
    for (int i = 0; i < nf; ++i) {
        printf("%s%s", i ? ";" : "", fields[i].px_fname);
        size += fields[i].px_flen;
    }
    printf("\n");
    char* data = malloc(size > 0 ? (size_t)size : 1);
    for (int r = 0; r < nr; ++r) {
        if (!PX_get_record(doc, r, data)) return 3;
        for (int i = 0; i < size; ++i) printf("%02x", (unsigned char)data[i]);
        printf("\n");
    }
    free(data);
    PX_close(doc);
    PX_delete(doc);
    return 0;
}
