// A module for the dynamic loading tests.
extern "C" int tarn_test_module_answer() { return 42; }
