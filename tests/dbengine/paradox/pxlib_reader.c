/* Reads a Paradox table with pxlib (optionally through a primary index) and prints the record count,
   then every record's raw bytes in hexadecimal, one record a line. Exit status 1 on any failure. */
#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    pxdoc_t* doc = PX_new();
    if (!doc || PX_open_file(doc, argv[1]) < 0) return 1;
    if (argc > 2) {
        pxdoc_t* ix = PX_new();
        if (!ix || PX_open_file(ix, argv[2]) < 0) return 1;
        if (PX_read_primary_index(ix) < 0) return 1;
        if (PX_add_primary_index(doc, ix) < 0) return 1;
    }
    int n = PX_get_num_records(doc);
    int size = doc->px_head->px_recordsize;
    char* buf = malloc((size_t)size);
    printf("%d\n", n);
    for (int i = 0; i < n; ++i) {
        if (!PX_get_record(doc, i, buf)) return 1;
        for (int k = 0; k < size; ++k) printf("%02X", (unsigned char)buf[k]);
        printf("\n");
    }
    free(buf);
    PX_close(doc);
    return 0;
}
