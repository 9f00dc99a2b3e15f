object Form1: TForm1
  Caption = 'Ã¤ÿþ'
end
