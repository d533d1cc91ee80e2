/* Calls one export of the installed library from C. */
#include <stdio.h>

#include <tarnek/tarnek_driver.h>

int main(void)
{
    if (TARNEK_isqrt(16u) != 4u) {
        puts("unexpected square root");
        return 1;
    }
    return 0;
}
