-- What SwapToModal puts in place of the modal window's children.
MakeDialog { Text { name = "swapped", w = 200, h = 20, label = "second page" } }
