/*
 * Translates the results of nf_name_parse into Windows codes, returned for the caller to report.
 */
#include "name_encoding.h"

DWORD w32p_name_parse(const char* kernel_name, struct w32p_name* name)
{
    switch (nf_name_parse(kernel_name, &name->space, name->file)) {
    case NF_NAME_OK:
        return 0;
    case NF_NAME_TOO_LONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case NF_NAME_BAD_PATH:
        return ERROR_BAD_PATHNAME;
    case NF_NAME_NO_DIRECTORY:
        break;
    }
    /* Any result without a case above ends here too. */
    return ERROR_PATH_NOT_FOUND;
}
