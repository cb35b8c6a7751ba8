/* Prints the private temporary folder a fresh process settles on. */
#include "kplatform.h"

#include <stdio.h>

int main(void)
{
    const char *d = kp_tmp_dir();
    if (d)
        fputs(d, stdout);
    return 0;
}
