-- A dialog for DisplayDialog: it reads the table it was given and answers its second entry.
MakeDialog { Text { name = "prompt", w = 200, h = 20, label = gDialogTable.prompt } }
askedPrompt = GetLabel("prompt")
CloseWindow(gDialogTable[2])
