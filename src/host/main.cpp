// Program entry. The command line and the server are wired in as they are built.
int main() { return 0; }
