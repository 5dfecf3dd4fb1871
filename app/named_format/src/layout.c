/*
 * Names a user's directory by number: uid 1000 gives mm_map-1000.
 */
#include "named_format/layout.h"

#include <stdio.h>

void nf_user_dir(unsigned uid, char dir[NF_USER_DIR_SIZE])
{
    snprintf(dir, NF_USER_DIR_SIZE, "mm_map-%u", uid);
}
