/* Reads a Paradox file with pxlib and prints its field names, its key field count, then each
 * record's raw bytes in hex, one record a line. Exit status 1 when pxlib cannot open the file. */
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
    printf("\n%d\n", doc->px_head->px_primarykeyfields);
    char* data = malloc(size > 0 ? (size_t)size : 1);
    for (int r = 0; r < nr; ++r) {
        if (!PX_get_record(doc, r, data)) return 3;
        for (int i = 0; i < size; ++i) printf("%02x", (unsigned char)data[i]);
        printf("\n");
    }
    free(data);
    /* No PX_close: pxlib frees an index file's buffers twice there. */
    return 0;
}
