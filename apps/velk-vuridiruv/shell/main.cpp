// velk-vuridiruv: the VELK Reader window.

#include "run_app.hpp"

int main() {
    return velk::shell::run_app();
}
