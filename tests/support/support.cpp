// Shared test support; fixtures and fakes live beside this file.
namespace reko::test_support {
int linked = 0;
}
