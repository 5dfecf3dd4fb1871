// main() of every test executable. "<exe> --child ROLE ARGS..." runs the
// registered role instead of the tests and exits with its result.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        test_support::child_role_fn role = test_support::find_child_role(argv[2]);
        if (role == nullptr) {
            std::fprintf(stderr, "unknown child role: %s\n", argv[2]);
            return 125;
        }
        return role(std::vector<std::string>(argv + 3, argv + argc));
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
