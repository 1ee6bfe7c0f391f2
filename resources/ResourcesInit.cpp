// Keeps the resource library a real archive member; the resources themselves are linked
// in through Qt's object-library initialiser.
namespace pemblo::resources {
int anchor() { return 0; }
}  // namespace pemblo::resources
