-- A dialog for DoModal: a question and its button, closed at once with an answer.
MakeDialog {
  Text { name = "question", w = 200, h = 20, label = "Quit the game?" },
  Button { name = "yes", label = "&Yes" },
}
dialogQuestion = GetLabel("question")
CloseWindow(42)
assert(gReturnValue == 42, "CloseWindow")
