/* glibc's random() with its default TYPE_3 state: an additive generator r[i] = r[i-3] + r[i-31]
   seeded by a Park-Miller sequence, the first 310 outputs dropped. */
#include <stdint.h>

static int32_t r[34];
static int32_t state[31];
static int front = 3, rear = 0, seeded = 0;

void quellin_glibc_srand(unsigned int seed)
{
    if (seed == 0)
        seed = 1;
    r[0] = (int32_t)seed;
    for (int i = 1; i < 31; i++) {
        const int32_t hi = r[i - 1] / 127773, lo = r[i - 1] % 127773;
        int32_t word = 16807 * lo - 2836 * hi;
        if (word < 0)
            word += 2147483647;
        r[i] = word;
    }
    for (int i = 0; i < 31; i++)
        state[i] = r[i];
    front = 3;
    rear = 0;
    seeded = 1;
    for (int i = 0; i < 310; i++) {
        uint32_t v = (uint32_t)state[front] + (uint32_t)state[rear];
        state[front] = (int32_t)v;
        front = (front + 1) % 31;
        rear = (rear + 1) % 31;
    }
}

int quellin_glibc_rand(void)
{
    if (!seeded)
        quellin_glibc_srand(1);
    uint32_t v = (uint32_t)state[front] + (uint32_t)state[rear];
    state[front] = (int32_t)v;
    front = (front + 1) % 31;
    rear = (rear + 1) % 31;
    return (int)(v >> 1);
}
