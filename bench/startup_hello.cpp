// SPDX-License-Identifier: Apache-2.0
// The yardstick of domectl's start-up: the least a C++ program that prints
// a line does, built with the same compiler and flags.

#include <iostream>

int main() { std::cout << "hello\n"; }
